// Receipts and card slips drawn through pixels (tests/fixtures/make_receipt_photos.py: Debian's
// Korean faces, thermal and dot-matrix looks, long receipts, shadows, surrounds, tilts, quarter
// turns, crumples, fades, 24 MP photos turned by EXIF) or any folder of pictures with a truth.json
// of that form, read one after another through the whole per-file pipeline with the installed
// models: per field, how many are right, wrong (and of those, wrong without a doubt mark) and
// missing, and the CPU per page beside Tesseract alone reading the same pictures
// (`tesseract <picture> - -l kor` on one OpenMP thread, when it is installed).
//
// A field is right when it equals the truth: the vendor one of its accepted forms (blanks and case
// aside, at most 6 more characters around it), the business number's digits, the ISO date, an
// amount or its `*_alt`; an item when a read item's name is at least 80 % alike (char_accuracy)
// and, where the truth prints one, its quantity equal. A wrong field is doubted when it is in low_confidence or
// suspects.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh); without
// a folder given it draws the held-out set into the build folder first (python3-pil, python3-numpy
// and Debian's Korean fonts).
// With --each, every picture's header fields are printed as read against the truth, and its whole
// result is written beside the build (bench work folder, receipt_photo_each/<picture>.json) to see
// where a field went missing; with --show, the items read and the lines of text they were read
// from, for each picture with an item name or quantity missed; --no-tesseract leaves Tesseract out.
// Usage: receipt_photo_bench [--each] [--show] [--no-tesseract] [FOLDER ...]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ocr.hpp"
#include "engine/model_runner.hpp"
#include "records/records.hpp"
#include "recognize/recognize.hpp"
#include "support/fixed_clock.hpp"
#include "util/text.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr std::size_t kVendorSlack = 6;
constexpr double kItemNameAlike = 0.8;

std::u32string chars_of(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && !text::is_white_space(*cp)) out += (*cp < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(*cp))) : *cp);
  }
  return out;
}

struct Tally {
  int n = 0, right = 0, wrong = 0, undoubted = 0, missing = 0;
};

struct Score {
  std::map<std::string, Tally> fields;
  int item_names = 0, item_names_right = 0, quantities = 0, quantities_right = 0;
  double cpu = 0, tesseract_cpu = 0;
  int pages = 0, tesseract_pages = 0;
};

bool field_right(const std::string& key, const nlohmann::json& truth, const nlohmann::json& want,
                 const records::ExtractedFields& f) {
  if (key == "vendor") {
    const std::u32string got = chars_of(f.vendor);
    return std::any_of(want.begin(), want.end(), [&](const nlohmann::json& form) {
      const std::u32string w = chars_of(form.get<std::string>());
      return got == w || (!w.empty() && got.find(w) != std::u32string::npos && got.size() <= w.size() + kVendorSlack);
    });
  }
  if (key == "biz") return text::digits_only(f.biz_no) == text::digits_only(want.get<std::string>());
  if (key == "date") return f.doc_date == want.get<std::string>();
  const std::optional<std::int64_t>& got = key == "supply" ? f.supply_amount : key == "vat" ? f.vat_amount : f.total_amount;
  if (!got) return false;
  const auto alt = truth.find(key + "_alt");
  return *got == want.get<std::int64_t>() || (alt != truth.end() && alt->is_number() && *got == alt->get<std::int64_t>());
}

bool field_set(const std::string& key, const records::ExtractedFields& f) {
  if (key == "vendor") return !f.vendor.empty();
  if (key == "biz") return !f.biz_no.empty();
  if (key == "date") return !f.doc_date.empty();
  if (key == "supply") return f.supply_amount.has_value();
  if (key == "vat") return f.vat_amount.has_value();
  return f.total_amount.has_value();
}

const std::vector<std::pair<std::string, std::string>> kFields = {
    {"vendor", "vendor"}, {"biz", "biz_no"},        {"date", "doc_date"},
    {"supply", "supply_amount"}, {"vat", "vat_amount"}, {"total", "total_amount"}};

// Whether every item of the truth was named, with its quantity where one is printed.
bool score_page(const nlohmann::json& truth, const records::ExtractedFields& f, Score& s) {
  for (const auto& [key, record_key] : kFields) {
    const auto want = truth.find(key);
    if (want == truth.end() || want->is_null()) continue;
    Tally& t = s.fields[key];
    ++t.n;
    if (!field_set(key, f)) {
      ++t.missing;
    } else if (field_right(key, truth, *want, f)) {
      ++t.right;
    } else {
      ++t.wrong;
      const bool doubted = std::count(f.low_confidence.begin(), f.low_confidence.end(), record_key) > 0 ||
                           std::count(f.suspects.begin(), f.suspects.end(), record_key) > 0;
      t.undoubted += doubted ? 0 : 1;
    }
  }
  const auto items = truth.find("items");
  if (items == truth.end() || !items->is_array()) return true;
  bool all = true;
  for (const nlohmann::json& item : *items) {
    const std::string name = item.at(0).get<std::string>();
    const records::LineItem* best = nullptr;
    double best_alike = 0;
    for (const records::LineItem& got : f.items) {
      const double a = testing::char_accuracy(name, got.name);
      if (a > best_alike) best_alike = a, best = &got;
    }
    const bool named = best != nullptr && best_alike >= kItemNameAlike;
    ++s.item_names;
    s.item_names_right += named ? 1 : 0;
    all = all && named;
    if (!item.at(1).is_null()) {
      ++s.quantities;
      const bool counted = named && best->quantity && *best->quantity == item.at(1).get<double>();
      s.quantities_right += counted ? 1 : 0;
      all = all && counted;
    }
  }
  return all;
}

void show_page(const std::string& name, const nlohmann::json& truth, const records::ProcessResult& r) {
  std::printf("\n== %s: truth items %s\n  read:", name.c_str(), truth.value("items", nlohmann::json()).dump().c_str());
  for (const records::LineItem& item : r.fields ? r.fields->items : std::vector<records::LineItem>{}) {
    std::printf(" [%s q=%g a=%lld]", item.name.c_str(), item.quantity.value_or(-1),
                static_cast<long long>(item.amount.value_or(-1)));
  }
  std::printf("\n");
  for (const records::OcrLine& line : r.ocr_lines.value_or(std::vector<records::OcrLine>{})) {
    std::printf("  %.2f | %s\n", line.confidence, line.text.c_str());
  }
}

// One line per header field of one picture: "=" right, "!" wrong with a doubt mark, "X" wrong
// without one, "-" missing; the value read, then the truth.
void print_page(const std::string& name, const nlohmann::json& truth, const records::ExtractedFields& f) {
  std::printf("%s\n", name.c_str());
  for (const auto& [key, record_key] : kFields) {
    const auto want = truth.find(key);
    if (want == truth.end() || want->is_null()) continue;
    const bool doubted = std::count(f.low_confidence.begin(), f.low_confidence.end(), record_key) > 0 ||
                         std::count(f.suspects.begin(), f.suspects.end(), record_key) > 0;
    const char mark = !field_set(key, f) ? '-' : field_right(key, truth, *want, f) ? '=' : doubted ? '!' : 'X';
    std::string got = key == "vendor" ? f.vendor : key == "biz" ? f.biz_no : key == "date" ? f.doc_date : "";
    const std::optional<std::int64_t>& amount = key == "supply" ? f.supply_amount : key == "vat" ? f.vat_amount : f.total_amount;
    if (key != "vendor" && key != "biz" && key != "date" && amount) got = std::to_string(*amount);
    std::printf("  %c %-7s %-28s truth %s\n", mark, key.c_str(), got.c_str(), want->dump().c_str());
  }
}

void print_score(const std::string& title, const Score& s) {
  std::printf("\n%s: %d pictures\n  field   right    wrong (no doubt mark)  missing\n", title.c_str(), s.pages);
  int right = 0, n = 0;
  for (const auto& [key, record_key] : kFields) {
    const auto it = s.fields.find(key);
    if (it == s.fields.end()) continue;
    const Tally& t = it->second;
    std::printf("  %-7s %2d/%-2d %3.0f %%  %2d (%d)                %2d\n", key.c_str(), t.right, t.n,
                100.0 * t.right / std::max(t.n, 1), t.wrong, t.undoubted, t.missing);
    if (key == "vendor" || key == "biz" || key == "date" || key == "total") right += t.right, n += t.n;
  }
  std::printf("  vendor, business number, date and total: %d/%d (%.0f %%)\n", right, n, 100.0 * right / std::max(n, 1));
  std::printf("  item names %d/%d, quantities %d/%d\n", s.item_names_right, s.item_names, s.quantities_right, s.quantities);
  std::printf("  CPU per page %.1f s", s.cpu / std::max(s.pages, 1));
  if (s.tesseract_pages > 0) {
    const double theirs = s.tesseract_cpu / s.tesseract_pages;
    std::printf("; Tesseract alone %.1f s (%.1f times)", theirs, s.cpu / std::max(s.pages, 1) / std::max(theirs, 1e-9));
  }
  std::printf("\n");
}

// The held-out set drawn into the build folder, once.
std::optional<fs::path> drawn_folder() {
  const fs::path out = fs::path(VELMORA_BENCH_WORK) / "receipt_photos_held";
  if (fs::exists(out / "truth.json")) return out;
  const fs::path script = fs::path(VELMORA_FIXTURES_DIR) / "make_receipt_photos.py";
  std::printf("drawing the held-out pictures into %s\n", out.c_str());
  if (!bench::run_capture({"python3", script.string(), "--set", "held", "--out", out.string()})) {
    std::fprintf(stderr, "could not draw the pictures (python3-pil, python3-numpy, fonts-noto-cjk, fonts-unfonts-core, fonts-nanum)\n");
    return std::nullopt;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> folders;
  bool each = false, show = false, tesseract = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--each") each = true;
    else if (arg == "--show") show = true;
    else if (arg == "--no-tesseract") tesseract = false;
    else folders.emplace_back(arg);
  }
  const fs::path each_folder = fs::path(VELMORA_BENCH_WORK) / "receipt_photo_each";
  if (each) fs::create_directories(each_folder);
  if (folders.empty()) {
    auto drawn = drawn_folder();
    if (!drawn) return 1;
    folders.push_back(*drawn);
  }
  auto loaded = bench::ocr_engine(-1);
  if (!loaded) return 1;
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner model(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine_detection);
  const testing::FixedClock clock(testing::local_noon(2026, 6, 30));
  const bool have_tesseract = tesseract && bench::run_capture({"tesseract", "--version"}).has_value();
  std::printf("load %s\n", bench::load_average().c_str());

  for (const fs::path& folder : folders) {
    std::ifstream in(folder / "truth.json");
    const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
    if (truth.is_discarded() || !truth.is_object()) {
      std::fprintf(stderr, "%s: no truth.json\n", folder.c_str());
      continue;
    }
    Score s;
    for (const auto& [name, page] : truth.items()) {
      if (!page.contains("total")) continue;  // not a receipt (a form of the masking set)
      const fs::path picture = folder / name;
      const double before = cpu_seconds_of(RUSAGE_SELF);
      const records::ProcessResult r = recognize::process_file_timed(model, picture.string(), clock);
      s.cpu += cpu_seconds_of(RUSAGE_SELF) - before;
      ++s.pages;
      const records::ExtractedFields fields = r.fields.value_or(records::ExtractedFields{});
      if (!score_page(page, fields, s) && show) show_page(name, page, r);
      if (each) {
        print_page(name, page, fields);
        std::ofstream(each_folder / (name + ".json")) << records::to_json(r).dump(1);
      }
      if (have_tesseract) {
        // One OpenMP thread: Tesseract's idle threads spin, and under load that CPU is not reading.
        const bench::ChildRun run = bench::run_child({"env", "OMP_THREAD_LIMIT=1", "tesseract", picture.string(), "-", "-l", "kor"});
        if (run.ok) s.tesseract_cpu += run.cpu_seconds, ++s.tesseract_pages;
      }
    }
    print_score(folder.string(), s);
  }
  return 0;
}
