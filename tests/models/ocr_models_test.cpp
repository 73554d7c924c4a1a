// The installed OCR models on the committed text pages: detection, and reading through run_model.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "engine/deskew.hpp"
#include "engine/korean_lines.hpp"
#include "engine/line_orientation.hpp"
#include "engine/model_output.hpp"
#include "engine/ocr.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"
#include "support/ocr_models.hpp"
#include "support/real_models.hpp"
#include "support/text_pages.hpp"

namespace velmora::engine {
namespace {

class RealOcr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(testing::installed_ocr_card())) return;
    auto loaded = testing::installed_ocr_engine();
    if (loaded) engine_ = std::make_unique<OnnxEngine>(std::move(*loaded));
    else load_error_ = loaded.error().display();
  }
  static void TearDownTestSuite() { engine_.reset(); }

  void SetUp() override {
    if (!testing::real_file_present(testing::installed_ocr_card()))
      GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
    ASSERT_TRUE(engine_) << load_error_;
  }

  static std::unique_ptr<OnnxEngine> engine_;
  static std::string load_error_;
};

std::unique_ptr<OnnxEngine> RealOcr::engine_;
std::string RealOcr::load_error_;

TEST_F(RealOcr, FindsOneBoxPerLineInReadingOrder) {
  for (const testing::TextPage& page : testing::text_pages()) {
    SCOPED_TRACE(page.path.filename().string());
    auto opened = image::open_image(page.path);
    ASSERT_TRUE(opened) << opened.error();
    // Tilted pages are read as OCR reads them: straightened first.
    const auto level = deskew_image(opened->image.view());
    EXPECT_EQ(level.has_value(), page.tilt != 0.0f);
    const image::ImageView picture = level ? level->view() : opened->image.view();
    const auto found = detect_text_boxes(*engine_, picture);
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->boxes.size(), page.lines.size());
    for (std::size_t i = 1; i < found->boxes.size(); ++i) {
      const TextBox& above = found->boxes[i - 1];
      const TextBox& below = found->boxes[i];
      EXPECT_LT(above.y1 + above.y2, below.y1 + below.y2) << "line " << i;
    }
  }
}

TEST_F(RealOcr, ReadsTheTextPagesWithNinetyFivePercentOfTheCharacters) {
  for (const testing::TextPage& page : testing::text_pages()) {
    SCOPED_TRACE(page.path.filename().string());
    std::ifstream in(page.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto r = run_model(*engine_, bytes, false);
    ASSERT_TRUE(r) << r.error().display();
    const auto* out = std::get_if<OcrOutput>(&*r);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->lines.size(), page.lines.size());
    EXPECT_GE(testing::char_accuracy(testing::page_text(page), out->text), 0.95) << out->text;
  }
}

// The line-orientation look on every text page, as OCR makes it (straightened, RGB, detected): no
// page as printed is taken for upside down, and every one turned a half turn is.
TEST_F(RealOcr, TellsEveryTextPageTurnedUpsideDownAndNoneStandingUpright) {
  ASSERT_NE(engine_->angle_session, nullptr) << kLineOrientationFile << " missing from models/";
  for (const testing::TextPage& page : testing::text_pages()) {
    auto opened = image::open_image(page.path);
    ASSERT_TRUE(opened) << opened.error();
    for (const std::uint16_t turn : {0, 180}) {
      SCOPED_TRACE(page.path.filename().string() + " turned " + std::to_string(turn));
      const image::Image turned = image::rotate_image(opened->image.view(), turn);
      const auto level = deskew_image(turned.view());
      const image::Image rgb =
          image::convert_image(level ? level->view() : turned.view(), image::PixelFormat::Rgb8);
      const auto found = detect_text_boxes(*engine_, rgb.view());
      ASSERT_TRUE(found) << found.error().display();
      const auto upside_down = lines_upside_down(*engine_, rgb.view(), found->boxes);
      ASSERT_TRUE(upside_down) << upside_down.error().display();
      EXPECT_EQ(*upside_down, turn == 180);
    }
  }
  // The reading stops there for a page stored upside down.
  auto stored = image::open_image(std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages" / "upside01.png");
  ASSERT_TRUE(stored) << stored.error();
  const auto read = read_text_unless_upside_down(*engine_, stored->image.view());
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_FALSE(read->has_value());
}

// A page standing on its head is read turned from the look's own detection: every text page turned
// by 180 reads as well as it does upright, lines in reading order, and a page standing upright is
// read exactly as read_text reads it.
TEST_F(RealOcr, ReadsAPageStandingOnItsHeadFromTheLooksDetection) {
  ASSERT_NE(engine_->angle_session, nullptr) << kLineOrientationFile << " missing from models/";
  for (const testing::TextPage& page : testing::text_pages()) {
    auto opened = image::open_image(page.path);
    ASSERT_TRUE(opened) << opened.error();
    for (const std::uint16_t turn : {0, 180}) {
      SCOPED_TRACE(page.path.filename().string() + " turned " + std::to_string(turn));
      const image::Image turned = image::rotate_image(opened->image.view(), turn);
      const auto read = read_text_upright(*engine_, turned.view());
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(read->half_turned, turn == 180);
      EXPECT_EQ(read->reading.lines.size(), page.lines.size());
      EXPECT_GE(testing::char_accuracy(testing::page_text(page), read->reading.text), 0.95) << read->reading.text;
      if (turn == 0) {
        const auto plain = read_text(*engine_, turned.view());
        ASSERT_TRUE(plain) << plain.error().display();
        EXPECT_EQ(read->reading.text, plain->text);
      }
      // The boxes lie over the text on the page turned upright: inside it, tops in reading order.
      for (std::size_t i = 0; i < read->reading.lines.size(); ++i) {
        const OcrLine& line = read->reading.lines[i];
        EXPECT_TRUE(line.x1 >= 0.0f && line.x2 <= 1.0f && line.x1 < line.x2 && line.y1 < line.y2) << "line " << i;
        if (i > 0) {
          EXPECT_LT(read->reading.lines[i - 1].y1, line.y1) << "line " << i;
        }
      }
    }
  }
}

// A Korean line (tests/fixtures/korean_lines/receipt_line.png: Noto Sans CJK KR through ImageMagick,
// greyed and blurred a little) read through run_model: the installed recogniser turns its Hangul
// into Chinese glyphs, the Korean line model (Debian's tesseract-ocr-kor, installed by
// scripts/setup) reads it again, and the amount keeps its digits.
TEST_F(RealOcr, ReadsAKoreanLineAsKorean) {
  if (!testing::real_file_present("/usr/share/tesseract-ocr/5/tessdata/kor.traineddata")) {
    GTEST_SKIP() << "Korean line model not installed (scripts/setup)";
  }
  ASSERT_TRUE(korean_line_model_for(*engine_).has_value());
  const auto path = std::filesystem::path(VELMORA_FIXTURES_DIR) / "korean_lines" / "receipt_line.png";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto r = run_model(*engine_, bytes, false);
  ASSERT_TRUE(r) << r.error().display();
  const auto* out = std::get_if<OcrOutput>(&*r);
  ASSERT_NE(out, nullptr);
  EXPECT_GE(testing::char_accuracy("상호: 행복한마트 역삼점 합계금액 28,770원", out->text), 0.9) << out->text;
  EXPECT_NE(out->text.find("행복한마트"), std::string::npos) << out->text;
  EXPECT_NE(out->text.find("28,770"), std::string::npos) << out->text;
}

}  // namespace
}  // namespace velmora::engine
