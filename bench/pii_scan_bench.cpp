// The folder check with AI-ready records on a generated folder of 400 files (text, CSV, HWPX, HWP 5
// and XLSX; about 40 MB) against a Python script doing the same job with presidio on the files it
// can read (bench/anchors/pii_scan_anchor.py: text and CSV), in the same run. Prints MB per second
// of ours on the whole folder and of both on the text-and-CSV part, and the ratio. Both sides run
// without a language model (ours with an empty models folder). Asserts nothing.
//
//   pii_scan_bench [rounds]
//
// The peer needs bench/anchors/setup to have been run once (.venv-pii).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "engine/models_dir.hpp"
#include "mask/folder_scan.hpp"
#include "support/sample_docs.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_builder.hpp"
#include "util/events.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = velmora::testing;
using namespace velmora;

// Files per format. Five formats give 80 * 5 = 400 files in the whole folder, and the two linked
// ones 80 * 2 = 160 in the subset. main multiplies by that 5 and 2 itself, so another format in
// make_folder needs those factors changed too.
constexpr int kPerKind = 80;

// The scan needs an event sink. This one drops each event, so printing or storing them adds
// nothing to the timed span.
class QuietSink final : public events::EventSink {
 public:
  void emit(std::string_view, json::Json) override {}
};

// Binary mode keeps the byte count equal to the string's size, which the subset's total relies on.
// The temporary stream closes at the end of the statement, before the file is linked or measured.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string line_of(int file, int i) {
  return t::bench_line(file * 1000 + i) + (i % 7 == 0 ? " 담당 김민수 님 hong" + std::to_string(i) + "@example.com" : "");
}

// The folder; `subset` gets hard links to its text and CSV files. Gives the bytes of each.
std::pair<std::uintmax_t, std::uintmax_t> make_folder(const fs::path& all, const fs::path& subset) {
  fs::create_directories(all);
  fs::create_directories(subset);
  std::uintmax_t subset_bytes = 0;
  for (int f = 0; f < kPerKind; ++f) {
    std::string text;
    std::string csv = "이름,연락처,메모\n";
    for (int i = 0; i < 1000; ++i) text += line_of(f, i) + "\n";
    // The middle part runs from 2000 to 3699 and the last from 5000 to 5079, so both keep four
    // digits and no number repeats in the CSV files.
    for (int i = 0; i < 1700; ++i) {
      csv += "김민수,010-" + std::to_string(2000 + i) + "-" + std::to_string(5000 + f) + ",납품 일정 확인 요청 건\n";
    }
    const std::string name = "문서" + std::to_string(1000 + f);
    write_file(all / (name + ".txt"), text);
    write_file(all / (name + ".csv"), csv);
    // A hard link needs an existing target on the same file system, so it follows the write, and
    // both folders lie under one temporary folder. The subset then holds the very same bytes
    // without a second copy.
    fs::create_hard_link(all / (name + ".txt"), subset / (name + ".txt"));
    fs::create_hard_link(all / (name + ".csv"), subset / (name + ".csv"));
    subset_bytes += text.size() + csv.size();

    std::string paras;
    // The same lines as the first 300 of the text file; the HWP document below repeats them.
    for (int i = 0; i < 300; ++i) paras += t::hwpx_text_para(line_of(f, i));
    t::HwpxPackage p;
    p.sections = {{"Contents/section0.xml", t::hwpx_section_xml(paras)}};
    p.bindata = {{"BinData/image1.jpg", t::noise(110'000, static_cast<std::uint64_t>(f))}};
    const auto hwpx = t::build_hwpx(p);
    write_file(all / (name + ".hwpx"), std::string_view(reinterpret_cast<const char*>(hwpx.data()), hwpx.size()));

    t::HwpFile h;
    t::HwpBytes body;
    for (int i = 0; i < 300; ++i) {
      const auto para = t::hwp_text_paragraph(line_of(f, i));
      body.insert(body.end(), para.begin(), para.end());
    }
    h.sections = {{"Section0", std::move(body)}};
    // Seeds 100 to 179 stay clear of the 0 to 79 used for the HWPX pictures.
    const std::string data = t::noise(110'000, static_cast<std::uint64_t>(f) + 100);
    h.bindata = {{"BIN0001.jpg", t::HwpBytes(data.begin(), data.end())}};
    const auto hwp = t::build_hwp(h);
    write_file(all / (name + ".hwp"), std::string_view(reinterpret_cast<const char*>(hwp.data()), hwp.size()));

    t::SheetToWrite sheet{"명단", {}};
    for (std::uint32_t r = 0; r < 800; ++r) {
      sheet.rows.push_back({r, {std::string("김민수"), "010-" + std::to_string(3000 + r) + "-1234", std::string("거래처 담당")}});
    }
    t::write_xlsx(all / (name + ".xlsx"), {sheet});
  }
  // Measured on disk, because the packaged formats have no plain text size to add up. The folder
  // is flat, so one level is enough.
  std::uintmax_t all_bytes = 0;
  for (const auto& e : fs::directory_iterator(all)) all_bytes += e.file_size();
  return {all_bytes, subset_bytes};
}

// Wall seconds of one scan, or 0.0 when it fails, with `files` then left as it was. The slots are
// built anew on each call, so no round inherits them from the one before.
double ours(const fs::path& root, const fs::path& out, const fs::path& no_models, std::size_t& files) {
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  pii::NerSlot ner;
  QuietSink sink;
  timeutil::SystemClock clock;
  const mask::FolderScanEnv env{read::ReadEnv{pdf::PdfEnv{slot, passwords, no_models}, std::nullopt}, ner,
                                engine::ModelsDir::fixed(no_models), sink, clock};
  // Clears the previous round's output before the clock starts, so the deletion is not timed.
  fs::remove_all(out);
  const auto start = std::chrono::steady_clock::now();
  auto report = mask::pii_scan_folder_job(root, out, {}, true, false, env);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (!report) {
    std::fprintf(stderr, "scan failed: %s\n", report.error().c_str());
    return 0.0;
  }
  files = report->scanned;
  return seconds.count();
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument three rounds run; 0 or a word that is no number becomes one.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  t::TempDir dir;
  const auto [all_bytes, subset_bytes] = make_folder(dir / "all", dir / "subset");
  std::printf("folder: %d files, %.1f MB; text and CSV: %d files, %.1f MB\n", kPerKind * 5, all_bytes / 1e6,
              kPerKind * 2, subset_bytes / 1e6);
  const fs::path python = fs::path(VELMORA_BENCH_DIR) / "anchors" / ".venv-pii" / "bin" / "python";
  for (int r = 0; r < rounds; ++r) {
    std::size_t files = 0;
    const double whole = ours(dir / "all", dir / "out-all", dir / "no-models", files);
    std::printf("round %d: ours, whole folder: %zu files, %.2f s, %.1f MB/s\n", r + 1, files, whole,
                all_bytes / 1e6 / whole);
    // These are the same files on disk as in the run before, so both our run and the peer's come
    // after a first reading of them.
    const double part = ours(dir / "subset", dir / "out-subset", dir / "no-models", files);
    const double ours_rate = subset_bytes / 1e6 / part;
    std::printf("round %d: ours, text and CSV: %.2f s, %.1f MB/s\n", r + 1, part, ours_rate);
    if (!fs::exists(python)) {
      std::fprintf(stderr, "the Python peer is not set up: run bench/anchors/setup\n");
      // Only the comparison is skipped; later rounds still time our side.
      continue;
    }
    fs::remove_all(dir / "out-peer");
    const std::string line = velmora::bench::child_output(
        {python.string(), (fs::path(VELMORA_BENCH_DIR) / "anchors" / "pii_scan_anchor.py").string(),
         (dir / "subset").string(), (dir / "out-peer").string()});
    if (line.empty()) {
      std::fprintf(stderr, "the Python peer did not run\n");
      continue;
    }
    const auto peer = json::Json::parse(line);
    // The rate is the one the peer reports itself, not a timing of the child process here. With
    // ours at 30 MB/s and the peer at 5, the line ends in 6.0x.
    const double peer_rate = peer["mb_per_second"].get<double>();
    std::printf("round %d: presidio, text and CSV: %.2f s, %.1f MB/s; ours / presidio %.1fx\n", r + 1,
                peer["seconds"].get<double>(), peer_rate, ours_rate / peer_rate);
  }
  return 0;
}
