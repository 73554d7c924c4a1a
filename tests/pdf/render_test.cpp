// Rendering PDF pages through the engine: page pictures, their text layers, turned pages and forms.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_watch.hpp"
#include "pdf/host/korean_face.hpp"
#include "pdf/pdf.hpp"
#include "pdf_support.hpp"
#include "render_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pdf.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::BoundEngine;
using testing::pdf_fixture;

// Renders page `index` of `file` into `folder`.
Result<std::string> render(BoundEngine& engine, const std::string& file, const fs::path& folder, int index = 0) {
  Result<std::string> out = fail("not run");
  engine.with_document(pdf_fixture(file), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, index);
    ASSERT_TRUE(page) << page.error();
    out = pdf::render_pdf_page(*page, index, folder);
  });
  return out;
}

// The text layer beside `picture` as written, or empty when there is none.
std::string layer_bytes(const fs::path& picture) {
  auto bytes = files::read_all(pdf::text_layer_path(picture));
  return bytes ? *bytes : std::string();
}

std::vector<std::string> layer_texts(const fs::path& picture) {
  const std::string bytes = layer_bytes(picture);
  if (bytes.empty()) return {};
  std::vector<std::string> texts;
  for (const auto& line : json::Json::parse(bytes)) texts.push_back(line["text"].get<std::string>());
  return texts;
}

TEST(PdfRender, PicturesAre2000PixelsOnTheLongSide) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  struct Case {
    const char* file;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{"latin_hangul.pdf", 1414, 2000},
                        {"landscape.pdf", 2000, 1414},
                        {"letter.pdf", 1545, 2000},
                        {"a4_round.pdf", 1413, 2000}};
  BoundEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir dir;
    auto path = render(engine, c.file, dir.path());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (dir.path() / "page-001.png").string());
    auto picture = image::open_image_file(*path);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width(), c.width);
    EXPECT_EQ(picture->height(), c.height);
    EXPECT_EQ(picture->format(), image::PixelFormat::Rgb8);
    EXPECT_EQ(picture->view().pixel(5, 5)[0], 255);  // white background
  }
}

TEST(PdfRender, PicturesAreNamedByOneBasedPageNumber) {
  EXPECT_EQ(pdf::pdf_page_image_path("/d", 0), fs::path("/d/page-001.png"));
  EXPECT_EQ(pdf::pdf_page_image_path("/d", 11), fs::path("/d/page-012.png"));
  EXPECT_EQ(pdf::pdf_page_image_path("/d", 999), fs::path("/d/page-1000.png"));
  EXPECT_EQ(pdf::text_layer_path("/d/page-001.png"), fs::path("/d/page-001.png.textlayer.json"));
}

TEST(PdfRender, ASecondCallReusesThePictureAndWritesAndLogsNothing) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  testing::test_program_log();
  BoundEngine engine;
  testing::TempDir dir;
  testing::LogWatch first;
  auto path = render(engine, "scanned.pdf", dir.path());
  ASSERT_TRUE(path) << path.error();
  ASSERT_EQ(first.lines().size(), 1u);
  EXPECT_EQ(first.lines()[0].rfind("[INFO] PDF 1쪽 렌더링 ", 0), 0u) << first.lines()[0];
  EXPECT_EQ(first.lines()[0].substr(first.lines()[0].size() - 2), "ms");
  EXPECT_FALSE(fs::exists(pdf::text_layer_path(*path)));
  const auto written = fs::last_write_time(*path);
  const auto entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());

  testing::LogWatch second;
  auto again = render(engine, "latin_hangul.pdf", dir.path());  // any page: the picture is there
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(fs::last_write_time(*path), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), entries);
  EXPECT_TRUE(second.lines().empty());
}

TEST(PdfRender, WritesATextLayerOnlyForUsableText) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  struct Case {
    const char* file;
    bool layer;
  };
  const Case cases[] = {
      {"scanned.pdf", false},  {"ten_chars.pdf", true}, {"nine_chars.pdf", false},
      {"pua_10.pdf", true},    {"pua_11.pdf", false},   {"rotated.pdf", true},
      {"latin_hangul.pdf", true},
  };
  BoundEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir dir;
    auto path = render(engine, c.file, dir.path());
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(fs::exists(*path));
    EXPECT_EQ(fs::exists(pdf::text_layer_path(*path)), c.layer);
  }
}

TEST(PdfRender, TextLayerListsARowLeftToRightAndLeavesOutBlankRuns) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TempDir dir;
  auto path = render(engine, "two_runs.pdf", dir.path());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(layer_texts(*path), (std::vector<std::string>{"left run", "right run"}));
}

// Renders page 0 of a PDF written by `save_test_pdf` and gives its text layer.
json::Json layer_of(BoundEngine& engine, const std::vector<testing::TestPdfPage>& pages) {
  testing::TempDir dir;
  testing::save_test_pdf(dir.path() / "doc.pdf", pages);
  Result<std::string> path = fail("not run");
  engine.with_document((dir.path() / "doc.pdf").string(), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page) << page.error();
    path = pdf::render_pdf_page(*page, 0, dir.path());
  });
  if (!path) return json::Json::array();
  const std::string bytes = layer_bytes(*path);
  return bytes.empty() ? json::Json() : json::Json::parse(bytes);
}

std::vector<std::string> texts_of(const json::Json& layer) {
  std::vector<std::string> texts;
  if (layer.is_array()) {
    for (const auto& line : layer) texts.push_back(line["text"].get<std::string>());
  }
  return texts;
}

// One text object per glyph, as a browser prints: the layer still holds words and lines, cells
// apart, and each line's box spans its glyphs.
TEST(PdfRender, GlyphByGlyphTextReadsAsWordsAndLines) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TestPdfPage page;
  page.content = testing::pdf_glyphs(60, 780, "전자세금계산서", 16) +
                 testing::pdf_glyphs(60, 740, "등록번호 124-81-00998") +
                 testing::pdf_glyphs(60, 720, "공급가액 265,000원 부가세 26,500원") +
                 testing::pdf_glyphs(60, 700, "합계") + testing::pdf_glyphs(300, 700, "291,500원");
  const json::Json layer = layer_of(engine, {page});
  EXPECT_EQ(texts_of(layer), (std::vector<std::string>{"전자세금계산서", "등록번호 124-81-00998",
                                                       "공급가액 265,000원 부가세 26,500원", "합계", "291,500원"}));
  ASSERT_EQ(layer.size(), 5u);
  EXPECT_NEAR(layer[1]["x1"].get<double>(), 60 / 595.28, 0.002);
  EXPECT_NEAR(layer[1]["x2"].get<double>(), (60 + 40 + 75) / 595.28, 0.02);  // 4 Hangul, 15 half-width
  EXPECT_NEAR(layer[4]["x1"].get<double>(), 300 / 595.28, 0.002);
}

// Korean text in a font the file leaves out is drawn from the models folder's TrueType face when
// there is one, and from the system's choice when there is none or it is no font: the page shows
// it and reads the same either way.
TEST(PdfRender, KoreanTextWithoutItsFontIsDrawnAndReadWithOrWithoutTheModelsFace) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const fs::path repo_face = testing::repo_models_dir() / pdf::host::kKoreanFaceFileName;
  if (!testing::real_file_present(repo_face)) GTEST_SKIP() << testing::kNoPdfEngine;
  testing::TempDir dir;
  testing::TestPdfPage page;
  page.content = testing::pdf_glyphs(60, 780, "거래명세서 합계 9,340원", 16) +
                 testing::pdf_glyphs(60, 740, "담당 010-2345-6789", 12);
  testing::save_test_pdf(dir / "doc.pdf", {page});
  const struct {
    const char* name;
    std::optional<std::string> face;  // the file's bytes; none: no file
  } cases[] = {
      {"the models face", *files::read_all(repo_face)},
      {"no face", std::nullopt},
      {"a file that is no font", "not a font"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir models;
    testing::link_repo_pdf_engine(models.path());
    if (c.face) testing::write_text(models / pdf::host::kKoreanFaceFileName, *c.face);
    pdf::PdfEngineSlot slot;
    pdf::PdfPasswords passwords;
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
    ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, models.path()));
    auto doc = pdf::open_pdf(guard, passwords, (dir / "doc.pdf").string());
    ASSERT_TRUE(doc) << doc.error();
    auto loaded = pdf::load_pdf_page(*doc, 0);
    ASSERT_TRUE(loaded) << loaded.error();
    const auto lines = pdf::page_text_layer(*loaded);
    ASSERT_TRUE(lines);
    std::vector<std::string> texts;
    for (const records::OcrLine& l : *lines) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"거래명세서 합계 9,340원", "담당 010-2345-6789"}));
    auto pixels = pdf::render_page_pixels(*loaded, 600, 848);
    ASSERT_TRUE(pixels) << pixels.error();
    std::size_t ink = 0;
    for (std::size_t i = 0; i < pixels->pixels().size(); i += 4) ink += pixels->pixels()[i] < 128 ? 1 : 0;
    EXPECT_GT(ink, 100u) << ink;
  }
}

// A page stored upright-turned (/Rotate 90, its text drawn a quarter turn back) keeps its text,
// placed where the displayed page shows it; so does text that runs down or up the displayed page
// (drawn upright on a page shown turned), each line whole, its box standing on the shown page, the
// lines in reading order, so that text_layer_turn finds the turn that stands them upright.
TEST(PdfRender, TurnedPagesKeepTheirTextInTheDisplayedFrame) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TestPdfPage turned;
  turned.rotate = 90;
  // Baseline from (72, 100) on the shown page, counted from its top-left corner.
  turned.content = "BT /F1 12 Tf 0 1 -1 0 100 72 Tm (Upright text on a turned page) Tj ET\n";
  const json::Json layer = layer_of(engine, {turned});
  ASSERT_EQ(texts_of(layer), (std::vector<std::string>{"Upright text on a turned page"}));
  EXPECT_NEAR(layer[0]["x1"].get<double>(), 72 / 841.89, 0.002);
  EXPECT_NEAR(layer[0]["y2"].get<double>(), 100 / 595.28, 0.01);
  EXPECT_LT(layer[0]["y1"].get<double>(), layer[0]["y2"].get<double>() - 0.01);
  EXPECT_GT(layer[0]["x2"].get<double>(), 0.2);

  const std::string two_lines = testing::pdf_text(72, 760, "Sideways text on a turned page") +
                                testing::pdf_text(72, 740, "and a second line below it");
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    testing::TestPdfPage sideways;
    sideways.rotate = rotate;
    sideways.content = two_lines;
    const json::Json shown = layer_of(engine, {sideways});
    ASSERT_EQ(texts_of(shown), (std::vector<std::string>{"Sideways text on a turned page", "and a second line below it"}));
    std::vector<records::OcrLine> lines;
    for (const auto& l : shown) {
      lines.push_back({l["text"].get<std::string>(), 1.0f, l["x1"].get<float>(), l["y1"].get<float>(),
                       l["x2"].get<float>(), l["y2"].get<float>()});
    }
    const float aspect = rotate == 180 ? 595.28f / 841.89f : 841.89f / 595.28f;
    const std::uint16_t turn = pdf::text_layer_turn(lines, aspect);
    EXPECT_EQ(turn, (360 - rotate) % 360);
    // Turned upright, the lines lie as they were drawn: 72 pt from the left, the first on top.
    const auto upright = pdf::turn_lines(lines, turn);
    EXPECT_NEAR(upright[0].x1, 72 / 595.28, 0.002);
    EXPECT_NEAR(upright[0].y2, 1 - 760 / 841.89, 0.01);
    EXPECT_LT(upright[0].y2, upright[1].y1);
    EXPECT_GT(upright[0].x2 - upright[0].x1, 0.2);
  }
}

TEST(TextLayerTurn, ReadsTheTurnFromHowLinesStandAndFollowEachOther) {
  using records::OcrLine;
  // Lines of 2+ characters; single characters say nothing of the direction.
  const OcrLine wide_top{"ab", 1, 0.1f, 0.1f, 0.5f, 0.12f};
  const OcrLine wide_low{"cd", 1, 0.1f, 0.5f, 0.5f, 0.52f};
  const OcrLine wide_same_row_higher{"ef", 1, 0.6f, 0.095f, 0.9f, 0.115f};
  const OcrLine tall_right{"ab", 1, 0.8f, 0.1f, 0.82f, 0.5f};
  const OcrLine tall_left{"cd", 1, 0.2f, 0.1f, 0.22f, 0.5f};
  const OcrLine single{"x", 1, 0.1f, 0.9f, 0.11f, 0.95f};
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    std::uint16_t turn;
  } cases[] = {
      {"no lines", {}, 0},
      {"rows top to bottom", {wide_top, wide_low}, 0},
      {"a row's right line a little higher turns nothing", {wide_top, wide_same_row_higher}, 0},
      {"rows bottom to top are upside down", {wide_low, wide_top}, 180},
      {"standing lines going left run down the page", {tall_right, tall_left}, 270},
      {"standing lines going right run up the page", {tall_left, tall_right}, 90},
      {"one standing line runs down", {tall_left}, 270},
      {"single characters are left out", {single, wide_top, wide_low}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdf::text_layer_turn(c.lines, 1.0f), c.turn);
  }
}

// Values typed into form fields are drawn from the fields' appearances and are no part of the
// page's text: the layer reads them where they are drawn, inside their fields, beside the labels.
// A field filled by a program that drew no appearance for it is read all the same.
TEST(PdfRender, TextLayerHoldsWhatIsTypedIntoFormFieldsWhereItIsDrawn) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const std::tuple<const char*, const char*, const char*> forms[] = {
      {"form_filled.pdf", "김민준", "010-4321-8765"},
      {"form_unstyled.pdf", "박서연", "010-2468-1357"},
  };
  for (const auto& [fixture, name, phone] : forms) {
    SCOPED_TRACE(fixture);
    BoundEngine engine;
    testing::TempDir dir;
    auto path = render(engine, fixture, dir.path());
    ASSERT_TRUE(path) << path.error();
    const json::Json layer = json::Json::parse(layer_bytes(*path));
    ASSERT_EQ(texts_of(layer), (std::vector<std::string>{"입회신청서", "성명", name, "연락처", phone,
                                                         "Please print clearly and sign below"}));
    // The fields: 200..400 across, 700..730 and 650..680 up on an A4 page.
    for (const auto& [line, bottom, top] : {std::tuple{2, 700.0, 730.0}, std::tuple{4, 650.0, 680.0}}) {
      SCOPED_TRACE(line);
      const json::Json& value = layer[static_cast<std::size_t>(line)];
      EXPECT_GT(value["x1"].get<double>(), 200 / 595.28);
      EXPECT_LT(value["x2"].get<double>(), 400 / 595.28);
      EXPECT_GT(value["y1"].get<double>(), 1 - top / 841.89);
      EXPECT_LT(value["y2"].get<double>(), 1 - bottom / 841.89);
    }
  }
}

// The same page read twice from one open document, once drawn in between: the text layer's
// reading leaves the drawn page as it was, fields included.
TEST(PdfRender, ReadingFormTextLeavesTheDrawnPageAsItWas) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("form_filled.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page) << page.error();
    auto before = pdf::render_page_pixels(*page, 300, 424);
    ASSERT_TRUE(before) << before.error();
    for (int i = 0; i < 2; ++i) {
      auto text = pdf::load_text_page(*page);
      ASSERT_TRUE(text) << text.error();
      auto chars = text->chars();
      ASSERT_TRUE(chars) << chars.error();
      std::u32string read;
      for (const pdf::PdfChar& c : *chars) read.push_back(static_cast<char32_t>(c.code));
      EXPECT_NE(read.find(U"4321"), std::u32string::npos);
    }
    auto after = pdf::render_page_pixels(*page, 300, 424);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(std::vector<std::uint8_t>(after->data(), after->data() + 300 * 424 * 4),
              std::vector<std::uint8_t>(before->data(), before->data() + 300 * 424 * 4));
  });
}

// One whole file, byte for byte: "abcde fghij" in 12 pt Helvetica at (72, 760) on A4.
TEST(PdfRender, TextLayerFileHasTheExactForm) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TempDir dir;
  auto path = render(engine, "ten_chars.pdf", dir.path());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(layer_bytes(*path),
            "[{\"text\":\"abcde fghij\",\"confidence\":1.0,\"x1\":0.12167719,\"y1\":0.086892605,"
            "\"x2\":0.21708775,\"y2\":0.10039079}]");
}

// Text 72 pt right of and 100 pt below the corner of a MediaBox that starts at (100, 100): its
// fractions are where a reader sees it, the same as on a page whose box starts at 0, 0.
TEST(PdfRender, AShiftedMediaBoxGivesTheFractionsOfAnUnshiftedPage) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TempDir dir;
  auto path = render(engine, "shifted.pdf", dir.path());
  ASSERT_TRUE(path) << path.error();
  const json::Json line = json::Json::parse(layer_bytes(*path)).at(0);
  EXPECT_EQ(line["text"], "Shifted media box");
  EXPECT_NEAR(line["x1"].get<double>(), 72.4 / 595.28, 0.002);
  EXPECT_LT(line["y2"].get<double>(), 0.13);
}

TEST(PdfRender, FailuresNameThePage) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  testing::TempDir dir;
  auto unwritable = render(engine, "three_pages.pdf", dir.path() / "no such folder", 2);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "3페이지 저장 실패: No such file or directory");
  auto sliver = render(engine, "sliver.pdf", dir.path());
  ASSERT_FALSE(sliver);
  EXPECT_EQ(sliver.error().rfind("1페이지 렌더링 실패: ", 0), 0u) << sliver.error();
  EXPECT_FALSE(fs::exists(dir.path() / "page-001.png"));
}

// A wide table's rows printed a glyph per text object: the engine takes the page for one whose
// text runs down and breaks the line after every glyph. Words come from where the glyphs stand,
// and each line reads in order whatever the page's turn.
TEST(PdfRender, WordsComeFromWhereTheGlyphsStandAtEveryTurn) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const std::vector<std::string> expected = {"성명", "백승우", "전화",  "010-2345-6789", "1",     "차단기",
                                             "30A",  "9,340",  "2",     "전선",          "2.5SQ", "38,000"};
  const struct {
    const char* file;
    float aspect;  // of the page as shown
  } cases[] = {{"sparse_rows.pdf", 595.28f / 841.89f},
               {"sparse_rows_90.pdf", 841.89f / 595.28f},
               {"sparse_rows_180.pdf", 595.28f / 841.89f},
               {"sparse_rows_270.pdf", 841.89f / 595.28f}};
  BoundEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir dir;
    auto path = render(engine, c.file, dir.path());
    ASSERT_TRUE(path) << path.error();
    auto layer = pdf::read_text_layer(*path);
    ASSERT_TRUE(layer);
    // Stood upright as its readers stand it.
    const std::uint16_t angle = pdf::text_layer_turn(*layer, c.aspect);
    EXPECT_EQ(texts(pdf::order_text_rows(pdf::turn_lines(std::move(*layer), angle))), expected);
  }
}

}  // namespace
}  // namespace velmora
