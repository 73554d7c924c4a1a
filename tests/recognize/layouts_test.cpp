// Documents of every layout family that tests/fixtures/make_layouts.py generates, read through the
// whole per-file pipeline and scored field by field against their truth. CI draws one document per
// family from its own seed; VELMORA_LAYOUT_SEED and VELMORA_LAYOUT_PER_FAMILY draw others, and
// VELMORA_LAYOUT_VERBOSE=1 prints every wrong field. A document of several pages is read page by
// page: its parties and date from the first page that has them, its amounts from the last page,
// its items from all pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "recognize/recognize.hpp"
#include "engine/model_category.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/recognized_docs.hpp"
#include "support/temp_dir.hpp"

namespace velmora::recognize {
namespace {

using records::ExtractedFields;
namespace fs = std::filesystem;

// After every generated date (2023-01-01 to 2024-05-15).
const testing::FixedClock kLayoutsClock(testing::local_noon(2024, 6, 15));
constexpr double kFieldsGoal = 0.95;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::optional<std::int64_t> amount_of(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

std::string show(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

// The fields of one document read page by page.
struct Read {
  std::string doc_type, vendor, biz_no, doc_date, payment_method;
  std::optional<std::int64_t> supply, vat, total;
  std::vector<std::optional<std::int64_t>> items;
  bool total_doubted = false;
};

void merge_page(Read& r, const ExtractedFields& f, bool first) {
  if (first) r.doc_type = f.doc_type;
  if (r.vendor.empty()) r.vendor = f.vendor;
  if (r.biz_no.empty()) r.biz_no = f.biz_no;
  if (r.doc_date.empty()) r.doc_date = f.doc_date;
  if (!f.payment_method.empty()) r.payment_method = f.payment_method;
  r.supply = f.supply_amount;
  r.vat = f.vat_amount;
  r.total = f.total_amount;
  for (const records::LineItem& item : f.items) r.items.push_back(item.amount);
  r.total_doubted = std::find(f.suspects.begin(), f.suspects.end(), "total_amount") != f.suspects.end();
}

struct Tally {
  int fields = 0, right = 0, docs = 0, totals_right = 0, wrong_totals_trusted = 0;
};

class LayoutScore {
 public:
  void score(const std::string& family, const std::string& file, const std::string& kind, const nlohmann::json& want,
             const Read& got) {
    Tally& t = families_[family];
    ++t.docs;
    const auto check = [&](const char* key, bool ok, const std::string& seen, const std::string& wanted) {
      ++t.fields;
      if (ok) {
        ++t.right;
      } else if (verbose_) {
        fmt::print("  {} {}: read {} want {}\n", file, key, seen, wanted);
      }
    };
    check("doc_type", got.doc_type == kind, got.doc_type, kind);
    for (const auto& [key, seen] : {std::pair<const char*, const std::string*>{"vendor", &got.vendor},
                                    {"biz_no", &got.biz_no}, {"doc_date", &got.doc_date}}) {
      const std::string wanted = want.at(key).get<std::string>();
      check(key, *seen == wanted, *seen, wanted);
    }
    for (const auto& [key, seen] : {std::pair<const char*, const std::optional<std::int64_t>*>{"supply_amount", &got.supply},
                                    {"vat_amount", &got.vat}, {"total_amount", &got.total}}) {
      const auto wanted = amount_of(want.at(key));
      check(key, *seen == wanted, show(*seen), show(wanted));
    }
    std::vector<std::optional<std::int64_t>> items;
    for (const auto& a : want.at("items")) items.push_back(amount_of(a));
    std::string seen_items, want_items;
    for (const auto& a : got.items) seen_items += show(a) + " ";
    for (const auto& a : items) want_items += show(a) + " ";
    check("items", got.items == items, seen_items, want_items);
    if (want.contains("payment_method")) {
      const std::string wanted = want.at("payment_method").get<std::string>();
      check("payment_method", got.payment_method == wanted, got.payment_method, wanted);
    }
    if (got.total == amount_of(want.at("total_amount"))) {
      ++t.totals_right;
    } else if (!got.total_doubted) {
      ++t.wrong_totals_trusted;
      if (verbose_) fmt::print("  {} total {} wrong and not doubted\n", file, show(got.total));
    }
  }

  Tally report() const {
    Tally all;
    for (const auto& [family, t] : families_) {
      fmt::print("{:<36} fields {:>3}/{:<3} totals {:>2}/{:<2}{}\n", family, t.right, t.fields, t.totals_right, t.docs,
                 t.wrong_totals_trusted > 0 ? fmt::format("  {} wrong total(s) not doubted", t.wrong_totals_trusted) : "");
      all.fields += t.fields;
      all.right += t.right;
      all.docs += t.docs;
      all.totals_right += t.totals_right;
      all.wrong_totals_trusted += t.wrong_totals_trusted;
    }
    fmt::print("all: fields {}/{} ({:.1f} %), totals {}/{}, wrong totals not doubted {}\n", all.right, all.fields,
               100.0 * all.right / std::max(all.fields, 1), all.totals_right, all.docs, all.wrong_totals_trusted);
    return all;
  }

  bool verbose_ = env_or("VELMORA_LAYOUT_VERBOSE", "") == "1";

 private:
  std::map<std::string, Tally> families_;
};

TEST(LayoutGenerator, HeldOutDocumentsOfEveryFamilyReadRight) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 writes the documents";
  const bool pdfs = testing::pdfium_installed();
  testing::TempDir out;
  const std::string command = fmt::format(
      "python3 '{}' --seed {} --per-family {} --out '{}'", (fs::path(VELMORA_FIXTURES_DIR) / "make_layouts.py").string(),
      env_or("VELMORA_LAYOUT_SEED", "3"), env_or("VELMORA_LAYOUT_PER_FAMILY", "1"), out.path().string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const nlohmann::json truth = testing::read_json_document(out.path() / "truth.json");
  ASSERT_GE(truth.at("documents").size(), 40u);

  testing::BoundEngine engine;
  LayoutScore score;
  for (const auto& doc : truth.at("documents")) {
    const std::string file = doc.at("file").get<std::string>();
    SCOPED_TRACE(file);
    if (doc.at("source") == "pdf" && !pdfs) continue;
    testing::TempDir dir;
    testing::FakeModel model(engine::ModelCategory::Ocr);
    std::vector<std::string> pages;
    if (doc.at("source") == "pdf") {
      pages = testing::render_pages(engine, out.path() / file, dir.path(), 8);
    } else {
      const nlohmann::json reading = testing::read_json_document(out.path() / file);
      for (std::size_t i = 0; i < reading.size(); ++i) {
        pages.push_back(testing::sharp_photo_file(dir.path(), fmt::format("photo-{}.png", i), static_cast<std::uint32_t>(i)));
        testing::answer_with_lines(model, pages.back(), testing::photo_reading(reading[i]));
      }
    }
    ASSERT_EQ(pages.size(), doc.at("pages").get<std::size_t>());
    Read read;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      records::ProcessResult result = new_error_result(model, pages[i]);
      auto done = process_file(model, pages[i], result, kLayoutsClock);
      ASSERT_TRUE(done) << done.error();
      ASSERT_TRUE(result.fields);
      merge_page(read, *result.fields, i == 0);
      if (score.verbose_ && std::getenv("VELMORA_LAYOUT_TEXT") != nullptr) {
        fmt::print("{} page {}:\n{}\n", file, i + 1, result.extracted_text.value_or(""));
      }
    }
    score.score(doc.at("family").get<std::string>(), file, doc.at("kind").get<std::string>(), doc.at("fields"), read);
  }
  const Tally all = score.report();
  EXPECT_GE(all.right, kFieldsGoal * all.fields);
  EXPECT_EQ(all.wrong_totals_trusted, 0);
}

}  // namespace
}  // namespace velmora::recognize
