// Table extraction end to end: pictures and PDFs read with the synthetic bar OCR model (each black
// bar reads as "1", so a picture of bar groups is a table of "1…" cells) and the real PDF engine.
#include "table/scan_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/fixture_models.hpp"
#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "support/exif_tags.hpp"
#include "support/log_watch.hpp"
#include "pdf/pdf_support.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/test_pdf.hpp"

namespace velmora::table {
namespace {

namespace fs = std::filesystem;
using testing::TestPdfPage;

// One digit per bar: the lengths 3, 2, 4 and 2 must match the bar counts that bar_table draws.
const TableRows kBarRows{{"111", "11"}, {"1111", "11"}};

// Two rows of two bar groups: the table kBarRows.
image::Image bar_table() {
  // The 600 by 320 size is checked again when a straightened copy is decoded, and is also the size
  // of the scanned PDF page.
  image::Image page = testing::solid(600, 320, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  // The groups share the left positions 40 and 340, which makes two columns, and the tops 40 and
  // 200, which make two rows.
  testing::draw_group(page, 40, 40, 3, 40);
  testing::draw_group(page, 340, 40, 2, 40);
  testing::draw_group(page, 40, 200, 4, 40);
  testing::draw_group(page, 340, 200, 2, 40);
  return page;
}

void write_bytes(const fs::path& path, const image::Bytes& bytes) {
  // The stream is a temporary, so the file is flushed and closed before this returns and a scan
  // can read it at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void write_png(const fs::path& path, const image::Image& picture) { write_bytes(path, *image::encode_png(picture.view())); }


// A model that is not an OCR model: every run answers a classification.
class ClassifierRunner final : public engine::ModelRunner {
 public:
  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  // The run itself succeeds but holds the wrong kind of output, so a scan has to notice the kind
  // and cannot rely on an engine error.
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView&) const override {
    return engine::ModelOutput{engine::ClassificationOutput{}};
  }

 private:
  engine::ModelMetadata card_;
};

// Each test gets a temporary folder of its own as the system's, so the work folders a scan makes
// are the only ones in it.
class ScanTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's log is placed in the system's temporary folder on first use: it must not land
    // in this test's folder, which goes when the test ends while later tests still write the log.
    testing::test_program_log();
    // Kept before it is overwritten. An unset variable leaves the optional empty, so TearDown can
    // tell it from one set to "".
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    fs::create_directory(dir_ / "tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // Runs before `dir_` is destroyed, so the variable does not go on naming a removed folder and
    // later tests see the value they started with.
    if (old_tmpdir_) setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

  pdf::PdfEnv env() { return {slot_, passwords_, testing::repo_models_dir()}; }
  fs::path file(const std::string& name) const { return dir_ / name; }

  // The one work folder made so far, and what it holds.
  fs::path work_dir() const {
    // A scan leaves its folder behind, so a test that scans again must look here before the next
    // scan or remove the folder first. A wrong count is reported without ending the test, and no
    // folder at all gives an empty path.
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) dirs.push_back(e.path());
    EXPECT_EQ(dirs.size(), 1u);
    return dirs.empty() ? fs::path() : dirs.front();
  }
  std::vector<std::string> work_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_dir())) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare them with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above `bars_`, which is built from it: members are initialised in the order they are
  // declared.
  const std::atomic<bool> fine_detection_{false};
  const engine::EngineModelRunner bars_{std::make_shared<const engine::OnnxEngine>(testing::bar_engine()),
                                        fine_detection_};

 private:
  testing::TempDir dir_;
  std::optional<std::string> old_tmpdir_;
  pdf::PdfEngineSlot slot_;
  pdf::PdfPasswords passwords_;
};

// Counts the model's runs on the way to the bar model.
class CountingRunner final : public engine::ModelRunner {
 public:
  // Only a reference is kept, so the inner runner must outlive this one.
  explicit CountingRunner(const engine::ModelRunner& inner) : inner_(inner) {}
  const engine::ModelMetadata& card() const override { return inner_.card(); }
  using engine::ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    ++runs;
    return inner_.run(picture);
  }
  // Counted as well as run(), because a scan that took this path would otherwise leave the count
  // at 0 and make the blank page check prove nothing.
  engine::EngineResult<std::optional<engine::ModelOutput>> run_unless_upside_down(
      const image::ImageView& picture) const override {
    ++runs;
    return inner_.run_unless_upside_down(picture);
  }
  // Mutable because both run methods are const.
  mutable std::atomic<int> runs{0};

 private:
  const engine::ModelRunner& inner_;
};

// A long PDF is read page by page: each page told as it is read, a stop heard between pages, and a
// page with nothing on it costs no OCR and keeps no picture (it is drawn again when shown). Blank
// pages took seconds each of OCR finding nothing.
TEST_F(ScanTables, ALongPdfIsToldAndStoppedPageByPageAndBlankPagesCostNoOcr) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const fs::path path = file("blank.pdf");
  // Default pages have neither text nor a picture.
  testing::save_test_pdf(path, std::vector<TestPdfPage>(60));
  const CountingRunner runner(bars_);
  std::vector<std::pair<std::size_t, std::size_t>> told;
  auto scanned = scan_tables(runner, env(), path.string(),
                             {[&](std::size_t done, std::size_t total) { told.emplace_back(done, total); }, nullptr});
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->pages.size(), 60u);
  EXPECT_TRUE(scanned->pages.back().rows.empty());
  EXPECT_EQ(runner.runs.load(), 0);
  // One report per page, counted from 1 and with the full total known from the first.
  ASSERT_EQ(told.size(), 60u);
  EXPECT_EQ(told.front(), (std::pair<std::size_t, std::size_t>{1, 60}));
  EXPECT_EQ(told.back(), (std::pair<std::size_t, std::size_t>{60, 60}));
  // No page picture is among the files. This has to be checked before the second scan below, which
  // may add a work folder of its own.
  EXPECT_EQ(work_files(), (std::vector<std::string>{"pages.record"}));

  std::atomic<bool> stop{false};
  std::size_t last = 0;
  auto stopped = scan_tables(runner, env(), path.string(), {[&](std::size_t done, std::size_t) {
                                                              last = done;
                                                              // The stop is raised from inside the third report,
                                                              // so the scan must end before a fourth: `last` stays
                                                              // at 3.
                                                              if (done == 3) stop = true;
                                                            },
                                                            &stop});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kScanStopped);
  EXPECT_EQ(last, 3u);
}

TEST_F(ScanTables, AnUprightPictureIsShownAsItsOwnFileWhateverItsName) {
  const image::Image table = bar_table();
  // The second name has .pdf in the middle, so only the last extension may decide how the file is
  // read.
  for (const char* name : {"table.png", "x.pdf.png"}) {
    SCOPED_TRACE(name);
    const fs::path path = file(name);
    write_png(path, table);
    auto scanned = scan_tables(bars_, env(), path.string());
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_EQ(scanned->path, path.string());
    EXPECT_EQ(scanned->name, name);
    ASSERT_EQ(scanned->pages.size(), 1u);
    EXPECT_EQ(scanned->pages[0].source, "ocr");
    EXPECT_EQ(scanned->pages[0].image, path.string());
    EXPECT_EQ(scanned->pages[0].rows, kBarRows);
    EXPECT_TRUE(work_files().empty()) << "nothing is written for a picture shown as it is";
    // Both names run in one test, and work_dir() expects a single folder each time.
    fs::remove_all(work_dir());
  }
}

TEST_F(ScanTables, APictureTurnedByItsTagOrWithoutExtensionIsSavedStraight) {
  const image::Image table = bar_table();
  // Stored a quarter turn back, with the tag (6) that turns it upright again.
  const fs::path tagged = file("tagged.png");
  // The picture is stored 320 wide and 600 high. The 270 degree turn and the tag's 90 add up to a
  // full one, so the 600 by 320 checked below shows that the tag was applied.
  write_bytes(tagged, testing::with_exif_chunk(*image::encode_png(image::rotate_image(table.view(), 270).view()), 6));
  // This one is already upright; the missing extension alone makes the scan save a copy.
  write_png(file("noext"), table);
  for (const fs::path& path : {tagged, file("noext")}) {
    SCOPED_TRACE(path.filename().string());
    auto scanned = scan_tables(bars_, env(), path.string());
    ASSERT_TRUE(scanned) << scanned.error();
    ASSERT_EQ(scanned->pages.size(), 1u);
    const fs::path straight = work_dir() / "straight-000.png";
    EXPECT_EQ(scanned->pages[0].image, straight.string());
    const auto size = image::decode_image_file(straight);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 600u);
    EXPECT_EQ(size->height, 320u);
    // The bars are read in the straightened picture. Read as stored, the rows and columns would be
    // swapped.
    EXPECT_EQ(scanned->pages[0].rows, kBarRows);
    fs::remove_all(work_dir());
  }
}

TEST_F(ScanTables, APageWithoutTextGivesNoRows) {
  const fs::path path = file("blank.png");
  write_png(path, testing::solid(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0}));
  auto scanned = scan_tables(bars_, env(), path.string());
  ASSERT_TRUE(scanned) << scanned.error();
  // An empty picture is a success with one page, not an error.
  ASSERT_EQ(scanned->pages.size(), 1u);
  EXPECT_TRUE(scanned->pages[0].rows.empty());
  // The path goes through the JSON writer here too, so any character that needs escaping matches.
  EXPECT_EQ(json::dump(to_json(scanned->pages[0])),
            R"({"rows":[],"source":"ocr","image":)" + json::dump(json::Json(path.string())) + "}");
}

TEST_F(ScanTables, APictureThatCannotBeOpenedNamesItsPage) {
  const fs::path path = file("broken.png");
  // The extension says PNG but the content does not, so the failure comes from decoding.
  std::ofstream(path) << "not a picture";
  auto scanned = scan_tables(bars_, env(), path.string());
  ASSERT_FALSE(scanned);
  // Only the start is compared, since the reason after it depends on the decoder. Pages count from
  // 1 in the message, even for a single picture.
  EXPECT_TRUE(scanned.error().starts_with("1쪽 그림을 열 수 없어요: ")) << scanned.error();
}

TEST_F(ScanTables, APdfReadsTypedPagesFromItsTextAndScannedPagesByOcr) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  // Three lines at heights 760, 740 and 720 with columns at 72 and 300. Their 19 characters keep
  // the page above the ten-character minimum under which it would be left to OCR.
  const std::string typed = testing::pdf_text(72, 760, "Name") + testing::pdf_text(300, 760, "Qty") +
                            testing::pdf_text(72, 740, "Apple") + testing::pdf_text(300, 740, "12") +
                            testing::pdf_text(72, 720, "Pear") + testing::pdf_text(300, 720, "7");
  TestPdfPage scanned_page;
  scanned_page.picture = bar_table();
  scanned_page.width = 600;
  scanned_page.height = 320;
  // The upper case extension must still be taken as a PDF.
  const fs::path path = file("FOO.PDF");
  testing::save_test_pdf(path, {{typed}, std::move(scanned_page)});

  auto scanned = scan_tables(bars_, env(), path.string());
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->pages.size(), 2u);
  const TablePage& first = scanned->pages[0];
  EXPECT_EQ(first.source, "pdf");
  // Page pictures are numbered from 1. The folder is looked up before the classifier scans below,
  // while there is still just one.
  EXPECT_EQ(first.image, (work_dir() / "page-001.png").string());
  EXPECT_EQ(first.rows, (TableRows{{"Name", "Qty"}, {"Apple", "12"}, {"Pear", "7"}}));
  const TablePage& second = scanned->pages[1];
  EXPECT_EQ(second.source, "ocr");
  EXPECT_EQ(second.image, (work_dir() / "page-002.png").string());
  EXPECT_EQ(second.rows, kBarRows);

  // A model that is not an OCR model reads the typed page alone, and fails on the scanned one.
  const ClassifierRunner classifier;
  const fs::path typed_only = file("typed.pdf");
  testing::save_test_pdf(typed_only, {{typed}});
  // Succeeds because a page with enough text of its own does not need the model's answer.
  auto text_only = scan_tables(classifier, env(), typed_only.string());
  ASSERT_TRUE(text_only) << text_only.error();
  EXPECT_EQ(text_only->pages[0].rows.size(), 3u);
  auto mixed = scan_tables(classifier, env(), path.string());
  // One page that cannot be read fails the whole scan: the typed first page is not returned on its
  // own.
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "OCR 모델이 아니에요");
}

TEST_F(ScanTables, APasswordPdfAnswersTheMarkedText) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const std::string locked = (fs::path(VELMORA_FIXTURES_DIR) / "pdf" / "aes256_user.pdf").string();
  auto scanned = scan_tables(bars_, env(), locked);
  ASSERT_FALSE(scanned);
  // This test registers no password, and the error must equal the shared constant exactly, not
  // merely mention a password.
  EXPECT_EQ(scanned.error(), pdf::kPasswordNeeded);
}

TEST(TableScanResult, WritesItsKeysInOrder) {
  const TableScanResult result{"/a/표.png", "표.png", {{{{"품목", "금액"}, {"사과", "1,200"}}, "ocr", "/a/표.png"}}};
  // The comparison is on the whole text, so key order counts, and Hangul must be written as it is,
  // not as escapes.
  EXPECT_EQ(json::dump(to_json(result)),
            R"({"path":"/a/표.png","name":"표.png","pages":[{"rows":[["품목","금액"],["사과","1,200"]],)"
            R"("source":"ocr","image":"/a/표.png"}]})");
  // The heading row is counted like any other.
  EXPECT_EQ(total_rows(result), 2u);
}

TEST_F(ScanTables, TheCommandLogsTheScanOrItsFailureUnderItsLabel) {
  testing::TestApp app;
  const testing::LogWatch log;
  const fs::path path = app.dir() / "bars.png";
  write_png(path, bar_table());
  EXPECT_EQ(app.error("table_scan", {{"path", path.string()}}), engine::kEngineNotLoaded);
  EXPECT_TRUE(log.lines().empty()) << "no model: refused at once, nothing logged";

  // The bar model is put straight into the app's state, so the same command that was refused above
  // now runs.
  engine::app_state(app.context()).engine.engine = std::make_shared<const engine::OnnxEngine>(testing::bar_engine());
  const json::Json reply = app.value("table_scan", {{"path", path.string()}});
  EXPECT_EQ(reply["name"], "bars.png");
  EXPECT_EQ(reply["pages"][0]["rows"], json::Json::parse(R"([["111","11"],["1111","11"]])"));
  // The file is never created, so this scan fails after the model check and, unlike the refusal
  // above, is logged.
  const fs::path missing = app.dir() / "없음.png";
  const std::string error = app.error("table_scan", {{"path", missing.string()}});
  EXPECT_TRUE(error.starts_with("1쪽 그림을 열 수 없어요: ")) << error;
  // Exactly two lines: the success gives the file name, 1 page and 2 rows, and the failure repeats
  // the very text the caller received.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 표 찾기: bars.png 1쪽 2행", "[ERROR] 표 찾기: " + error}));
}

}  // namespace
}  // namespace velmora::table
