// The masking scan against a model with canned readings: where the text comes from (text layer or
// OCR), the user's angle against the automatic search, which picture the boxes refer to, and the
// command's answers and log lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "mask/mask.hpp"
#include "pdf/pdf_support.hpp"
#include "support/exif_tags.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "support/test_pdf.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using records::OcrLine;
using json::Json;

// A reading with a phone number and enough good text to need no turning.
std::vector<OcrLine> good_reading() {
  // Two long lines at 0.95 count as upright, so the angle search ends on this reading. The first
  // holds the one value the rules report, a phone number; the second adds text without a finding.
  return {{"Phone 010-1234-5678 for the order", 0.95f, 0.1f, 0.1f, 0.9f, 0.2f},
          {"Thanks for shopping with us today", 0.95f, 0.1f, 0.5f, 0.9f, 0.6f}};
}
// Three letters at 0.5 are too little to accept, which keeps the search going when the user has
// set no angle.
std::vector<OcrLine> poor_reading() { return {{"abc", 0.5f, 0.1f, 0.1f, 0.3f, 0.15f}}; }

// Answers by the shape of the picture it is shown (wide or tall) and notes every size.
class CannedRunner final : public engine::ModelRunner {
 public:
  // Readings to return, `wide` when the picture is wider than high and `tall` otherwise, squares
  // included. Both start empty, which stands for a page with no text.
  std::vector<OcrLine> wide;
  std::vector<OcrLine> tall;
  // Makes the model answer like a classifier. A scan that needs OCR then fails, so tests set this
  // to prove that a page was read from its text layer.
  bool answer_other = false;
  // Mutable because `run` is const. The order of the entries is the order in which angles were
  // tried.
  mutable std::vector<image::ImageSize> sizes;

  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    // Noted before the answer is chosen, so a call that returns the wrong kind of output is
    // counted too.
    sizes.push_back({picture.width, picture.height});
    if (answer_other) return engine::ModelOutput{engine::ClassificationOutput{}};
    return engine::ModelOutput{engine::OcrOutput{picture.width > picture.height ? wide : tall, "", 0.0f}};
  }

 private:
  engine::ModelMetadata card_;
};

// Sorted because directory order is unspecified. The iterator throws if the folder is missing, so
// comparing with an empty list also requires that the folder exists.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> kinds_of(const mask::MaskPage& page) {
  std::vector<std::string> kinds;
  for (const auto& f : page.findings) kinds.push_back(f.kind);
  return kinds;
}

// Calls the scan job directly with the canned model, without the command layer. Members are built
// in the order they are declared, so `dir_` has to come before the paths made from it, and the
// slot and passwords before `env_`, which is built from them.
class MaskScan : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_ / "photo.png";
    // White, 300 x 200: nothing for deskew or flattening to change.
    ASSERT_TRUE(image::save_image(image::Image::filled(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0})->view(),
                                  photo_));
  }
  // Findings that the tests see come from the real rules applied to the canned readings; only the
  // recognition is replaced.
  Result<mask::MaskDoc> scan(const std::string& path, pii::MaskOptions options = {}) {
    return mask::mask_scan_job(path, options, &runner_, mask::ScanEnv{env_, ner_, models_}, work_);
  }
  bool pdf_engine() { return testing::pdfium_installed(); }

  testing::TempDir dir_;
  fs::path photo_;
  fs::path work_ = dir_ / "work";
  CannedRunner runner_;
  pdf::PdfEngineSlot slot_;
  pdf::PdfPasswords passwords_;
  pdf::PdfEnv env_{slot_, passwords_, testing::repo_models_dir()};
  pii::NerSlot ner_;
  // The folder does not exist unless a test creates it, so by default no named entity model is
  // found and the rules work alone.
  engine::ModelsDir models_ = engine::ModelsDir::fixed(dir_ / "no-models");
};

TEST_F(MaskScan, TheUsersAngleReplacesTheSearchAndDecidesThePagePicture) {
  // The 300 by 200 photo is shown to the model at 600 by 400, or at 400 by 600 after a quarter
  // turn, while the page keeps the undoubled size. An angle of 360 counts as 0 and so allows the
  // search. An angle of 45 counts as a user's choice: even the poor reading is taken after one
  // look, and a straight copy is written although nothing was turned.
  const struct {
    const char* name;
    std::uint16_t rotate;
    bool upright_is_good;
    std::vector<image::ImageSize> shown;  // what the model was shown, doubled for being small
    bool straight_copy;
    image::ImageSize page;
  } cases[] = {
      {"0, upright and clear: the file itself, nothing written", 0, true, {{600, 400}}, false, {300, 200}},
      {"90: turned once, no search, the first straight copy", 90, false, {{400, 600}}, true, {200, 300}},
      {"360 is 0: the search finds the quarter turn after 180 and stops there", 360, false,
       {{600, 400}, {600, 400}, {400, 600}}, true, {200, 300}},
      {"45 turns nothing and still skips the search", 45, false, {{600, 400}}, true, {300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The work folder is cleared so that a copy from the case before cannot pass for this one's.
    fs::remove_all(work_);
    runner_.sizes.clear();
    // The tall reading is good in each case, so this alone decides whether the search must go past
    // the upright picture.
    runner_.wide = c.upright_is_good ? good_reading() : poor_reading();
    runner_.tall = good_reading();
    pii::MaskOptions options;
    options.rotate = c.rotate;
    auto doc = scan(photo_.string(), options);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_FALSE(doc->is_pdf);
    EXPECT_TRUE(doc->page_sizes.empty());
    ASSERT_EQ(doc->pages.size(), 1u);
    const mask::MaskPage& page = doc->pages[0];
    EXPECT_EQ(page.source, records::TextSource::Ocr);
    // The boxes refer to this picture. When nothing was changed it is the user's own file;
    // otherwise it is a copy, as the boxes would not fit the original.
    EXPECT_EQ(page.image, c.straight_copy ? (work_ / "straight-000.png").string() : photo_.string());
    EXPECT_EQ(files_in(work_), c.straight_copy ? std::vector<std::string>{"straight-000.png"} : std::vector<std::string>{});
    EXPECT_EQ(page.width, c.page.width);
    EXPECT_EQ(page.height, c.page.height);
    ASSERT_EQ(runner_.sizes.size(), c.shown.size());
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(runner_.sizes[i].width, c.shown[i].width) << i;
      EXPECT_EQ(runner_.sizes[i].height, c.shown[i].height) << i;
    }
  }
}

// A stored text layer takes the place of recognition. The model would answer with the wrong kind
// of output if asked, and the empty list of sizes shows that it was not.
TEST_F(MaskScan, APictureWithATextLayerBesideItIsNotRead) {
  ASSERT_TRUE(files::atomic_write(pdf::text_layer_path(photo_), pdf::ocr_lines_to_json(good_reading())));
  runner_.answer_other = true;
  auto doc = scan(photo_.string());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(runner_.sizes.empty());
  EXPECT_EQ(doc->pages[0].source, records::TextSource::Text);
  EXPECT_EQ(doc->pages[0].image, photo_.string());
  EXPECT_EQ(kinds_of(doc->pages[0]), std::vector<std::string>{"phone"});
}

// The tag turns 300 by 200 into 200 by 300 before the model sees it, so the tall reading fits at
// once and no search follows. The copy is still needed, because the boxes are measured on the
// turned pixels and not on those stored in the file.
TEST_F(MaskScan, APhotoTurnedByItsTagGetsAStraightCopy) {
  const fs::path tagged = dir_ / "tagged.jpg";
  const auto jpeg = image::encode_jpeg(image::Image::filled(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0})->view(), 90);
  const image::Bytes bytes = testing::with_exif(*jpeg, 6, true);  // turn a quarter clockwise
  ASSERT_TRUE(files::atomic_write(tagged, std::string(bytes.begin(), bytes.end())));
  runner_.tall = good_reading();
  auto doc = scan(tagged.string());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(runner_.sizes.size(), 1u);
  EXPECT_EQ(doc->pages[0].image, (work_ / "straight-000.png").string());
  EXPECT_EQ(doc->pages[0].width, 200u);
  EXPECT_EQ(doc->pages[0].height, 300u);
}

TEST_F(MaskScan, TheNamedEntityModelAddsNamesTheRulesMiss) {
  const fs::path fixtures = fs::path(VELMORA_FIXTURES_DIR) / "models";
  // Creates the folder that `models_` points at and fills it with the fixture model, which
  // switches name finding on for this test.
  fs::create_directories(dir_ / "no-models");
  for (const char* file : {"pii_ner.onnx", "pii_ner_tokenizer.json", "pii_ner_config.json"}) {
    fs::copy_file(fixtures / file, dir_ / "no-models" / file);
  }
  const std::vector<OcrLine> lines = {{"김철수", 1.0f, 0.1f, 0.1f, 0.2f, 0.15f}, good_reading()[0]};
  ASSERT_TRUE(files::atomic_write(pdf::text_layer_path(photo_), pdf::ocr_lines_to_json(lines)));
  auto doc = scan(photo_.string());
  ASSERT_TRUE(doc) << doc.error();
  // The name stands on the first line but comes second here: findings of the rules precede those
  // the model adds.
  EXPECT_EQ(kinds_of(doc->pages[0]), (std::vector<std::string>{"phone", "name"}));
}

// Both readings are empty, so no angle satisfies the search and all four are tried. Finding
// nothing is a success, and the JSON keeps an empty list instead of dropping the field.
TEST_F(MaskScan, APageWithoutTextHasNoFindings) {
  auto doc = scan(photo_.string());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(runner_.sizes.size(), 4u);
  EXPECT_TRUE(doc->pages[0].findings.empty());
  EXPECT_EQ(json::dump(mask::mask_doc_json(*doc)).find(R"("findings":[])") != std::string::npos, true);
}

// Covers two failures of a page without a text layer: a model that returns something other than
// OCR output, and a picture that is not there.
TEST_F(MaskScan, APageNeedingOcrFailsWithoutAnOcrModel) {
  runner_.answer_other = true;
  auto doc = scan(photo_.string());
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "OCR 모델이 아니에요");
  fs::remove_all(work_);
  auto missing = scan((dir_ / "none.png").string());
  ASSERT_FALSE(missing);
  // The model still gives the wrong kind of answer at this point, so getting the open error
  // instead shows that the picture is opened before the model is asked.
  EXPECT_EQ(missing.error().rfind("1쪽 그림을 열 수 없어요: ", 0), 0u) << missing.error();
}

// The extension is in capitals, so the PDF check must ignore case, while the name is reported as
// it is on disk.
TEST_F(MaskScan, PdfPagesWithTextNeedNoOcrModelAndKeepTheirSizes) {
  if (!pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  runner_.answer_other = true;
  const fs::path upper = dir_ / "PERSONAL.PDF";
  fs::copy_file(testing::pdf_fixture("personal.pdf"), upper);
  auto doc = scan(upper.string());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->is_pdf);
  EXPECT_EQ(doc->name, "PERSONAL.PDF");
  EXPECT_EQ(doc->page_sizes, (std::vector<std::pair<float, float>>{{595.28f, 841.89f}, {612.0f, 792.0f}}));
  ASSERT_EQ(doc->pages.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(doc->pages[i].source, records::TextSource::Text);
    EXPECT_EQ(doc->pages[i].image, pdf::pdf_page_image_path(work_, i).string());
  }
  // Pages are rendered with 2000 pixels on the long side: 595.28 / 841.89 * 2000 is about 1414.
  // The size in points is kept apart in `page_sizes` for the saved copy.
  EXPECT_EQ(doc->pages[0].width, 1414u);
  EXPECT_EQ(doc->pages[0].height, 2000u);
  const auto first = kinds_of(doc->pages[0]);
  EXPECT_NE(std::find(first.begin(), first.end(), "phone"), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), "email"), first.end());
  EXPECT_EQ(kinds_of(doc->pages[1]), std::vector<std::string>{"card"});
  EXPECT_TRUE(runner_.sizes.empty());
}

// Text drawn upright on a page shown turned (/Rotate 90) runs down the page picture: it is found
// from the text layer, and its box lies on the value as the turned page shows it.
TEST_F(MaskScan, ATurnedPdfPageIsReadFromItsTextAndItsBoxesLieOnThePageAsShown) {
  if (!pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  runner_.answer_other = true;
  testing::TestPdfPage page;
  page.rotate = 90;
  page.content = testing::pdf_text(72, 760, "Phone 010-1234-5678 for the order") +
                 testing::pdf_text(72, 740, "Thanks for shopping with us today");
  const fs::path file = dir_ / "turned.pdf";
  testing::save_test_pdf(file, {page});
  auto doc = scan(file.string());
  ASSERT_TRUE(doc) << doc.error();
  // Width and height are exchanged compared with the upright page, since sizes are given as the
  // reader sees the page.
  EXPECT_EQ(doc->page_sizes, (std::vector<std::pair<float, float>>{{841.89f, 595.28f}}));
  ASSERT_EQ(doc->pages.size(), 1u);
  const mask::MaskPage& shown = doc->pages[0];
  EXPECT_EQ(shown.source, records::TextSource::Text);
  EXPECT_EQ(shown.width, 2000u);
  EXPECT_EQ(shown.height, 1414u);
  ASSERT_EQ(kinds_of(shown), std::vector<std::string>{"phone"});
  // Upright the number lies 72 pt + "Phone " from the left, 760 pt up; shown turned a quarter
  // clockwise, its box stands near the right edge, a tall narrow strip.
  const mask::Finding& f = shown.findings[0];
  // The baseline is 841.89 - 760 = 81.89 points from the top, which after the turn is the distance
  // from the right edge. With 12 points of play on either side, and a little more on the right,
  // the box must lie between about 0.888 and 0.937 across.
  EXPECT_GT(f.x1, 1.0f - (841.89f - 760.0f + 12.0f) / 841.89f);
  EXPECT_LT(f.x2, 1.0f - (841.89f - 760.0f - 12.0f) / 841.89f + 0.02f);
  EXPECT_GT(f.y1, 100.0f / 595.28f);
  EXPECT_LT(f.y2, 250.0f / 595.28f);
  // Fractions of the two sides are not comparable, so both are turned into pixels before the box
  // is checked to be taller than wide.
  EXPECT_GT((f.y2 - f.y1) * 1414.0f, (f.x2 - f.x1) * 2000.0f);
  EXPECT_TRUE(runner_.sizes.empty());
}

// The two kinds of page meet in one document. The scanned page is tall and reads poorly until the
// search turns it, which makes it 2000 wide.
TEST_F(MaskScan, AMixedPdfReadsTypedPagesFromTextAndScannedOnesByOcr) {
  if (!pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  runner_.wide = good_reading();  // the scanned page reads well only turned a quarter
  runner_.tall = poor_reading();
  auto doc = scan(testing::pdf_fixture("typed_then_scanned.pdf"));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->pages.size(), 2u);
  EXPECT_EQ(doc->pages[0].source, records::TextSource::Text);
  EXPECT_EQ(doc->pages[1].source, records::TextSource::Ocr);
  // The number in the name is the page's index counted from 0, not a count of the copies made; the
  // typed page before it needs no copy.
  EXPECT_EQ(doc->pages[1].image, (work_ / "straight-001.png").string());
  EXPECT_EQ(doc->pages[1].width, 2000u);
  EXPECT_EQ(kinds_of(doc->pages[1]), std::vector<std::string>{"phone"});
}

// The error must equal the marker exactly, with no page number or other text around it, so that a
// caller can compare it.
TEST_F(MaskScan, APasswordPdfFailsWithTheMarker) {
  if (!pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  auto doc = scan(testing::pdf_fixture("aes256_user.pdf"));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), pdf::kPasswordNeeded);
}

// Goes through the command of a whole test app, so argument reading, the loaded engine and the log
// take part, which the fixture above leaves out.
class MaskScanCommand : public ::testing::Test {
 protected:
  void SetUp() override { testing::test_program_log(); }
  testing::TestApp app_;
};

// A missing model matters just when a page needs OCR. The PDF with text is scanned in full, while
// the photo and the scanned PDF both end in the not-loaded error.
TEST_F(MaskScanCommand, WithoutALoadedModelTextPagesAreReadAndAPictureIsRefused) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  testing::link_repo_pdf_engine(app_.dir() / "models");
  auto read = mask::read_mask_doc(app_.value("mask_scan", {{"path", testing::pdf_fixture("personal.pdf")}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(mask::findings_on(*read), 4u);

  const fs::path photo = app_.dir() / "photo.png";
  ASSERT_TRUE(image::save_image(image::Image::filled(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0})->view(),
                                photo));
  EXPECT_EQ(app_.error("mask_scan", {{"path", photo.string()}}), engine::kEngineNotLoaded);
  EXPECT_EQ(app_.error("mask_scan", {{"path", testing::pdf_fixture("scanned.pdf")}}), engine::kEngineNotLoaded);
}

TEST_F(MaskScanCommand, AnswersTheDocumentAndLogsItsCounts) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  testing::link_repo_pdf_engine(app_.dir() / "models");
  auto loaded = std::make_shared<engine::OnnxEngine>();
  loaded->card.model_id = "not_ocr";
  {
    // The engine slot is shared state, so it is changed under its mutex. The inner braces release
    // the lock before the command runs, as the command may need the same mutex.
    std::lock_guard lock(engine::app_state(app_.context()).engine.mutex);
    engine::app_state(app_.context()).engine.engine = loaded;
  }
  testing::LogWatch log;
  const Json doc = app_.value("mask_scan", {{"path", testing::pdf_fixture("personal.pdf")}, {"options", nullptr}});
  auto read = mask::read_mask_doc(doc);
  ASSERT_TRUE(read) << read.error();
  // The 9 characters are the opening brace, the key, the colon and the quote that opens its value,
  // which fixes `path` as the first field.
  EXPECT_EQ(json::dump(doc).substr(0, 9), R"({"path":")");
  const std::size_t on = mask::findings_on(*read);
  // After the renderer's own lines, one of the scan.
  ASSERT_FALSE(log.lines().empty());
  // The log line gives the file name without its folder, the number of pages and the number of
  // findings switched on. Just the last line is compared because rendering logs lines of its own
  // before it.
  EXPECT_EQ(log.lines().back(), fmt::format("[INFO] 가리기 찾기: personal.pdf 2쪽 {}곳", on));
  EXPECT_EQ(on, 4u);

  testing::LogWatch failed;
  const std::string error = app_.error("mask_scan", {{"path", testing::pdf_fixture("aes256_user.pdf")}});
  EXPECT_EQ(error, pdf::kPasswordNeeded);
  // Here the whole log is compared: a password failure writes this one error line, and no counts
  // follow.
  EXPECT_EQ(failed.lines(), (std::vector<std::string>{"[ERROR] 가릴 것 찾기: " + error}));
}

}  // namespace
}  // namespace velmora
