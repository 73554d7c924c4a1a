// Which lines the Korean line model reads again, and which reading wins: the Korean model's words,
// the installed recogniser's digits where both read a number at the same place.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/korean_lines.hpp"
#include "image/image.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace velmora::engine {
namespace {

TEST(KoreanLines, ReadsAgainLinesWithIdeographsLowConfidenceOrAnUnreadStretch) {
  struct Case {
    const char* installed;
    float confidence;
    float widest_blank;  // line heights
    bool again;
  };
  const Case cases[] = {
      {"县()星 220-81-62517", 0.97f, 0.3f, true},   // Hangul read as Chinese glyphs
      {"合計金額 28,770", 0.99f, 0.3f, true},        // even with high confidence
      {":220-81-62517", 0.95f, 2.1f, true},          // the label before the colon was dropped
      {"TOTAL 28,770", 0.95f, 0.4f, false},          // Latin and digits read well
      {"2024-03-15 14:32:07", 0.81f, 0.99f, false},
      {"Ol LI-_ 3", 0.62f, 0.2f, true},              // low confidence: Hangul read as Latin noise
      {"", 0.0f, 5.0f, true},                        // decoded to nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wants_korean_reading(c.installed, c.confidence, c.widest_blank), c.again) << c.installed;
  }
}

// A reading of a line whose characters stand evenly across it: each digit's centre at its place
// among the text's code points.
LineReading evenly(std::string text, float confidence) {
  LineReading r{std::move(text), confidence, {}};
  std::vector<bool> digits;
  std::size_t pos = 0;
  while (pos < r.text.size()) {
    const auto cp = text::next_code_point(r.text, pos);
    digits.push_back(cp && *cp >= U'0' && *cp <= U'9');
  }
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i]) r.digit_x.push_back((static_cast<float>(i) + 0.5f) / static_cast<float>(digits.size()));
  }
  return r;
}

TEST(KoreanLines, MergeKeepsKoreanWordsTakesDigitsByPlaceAndDoubtsDisagreeingDigits) {
  struct Case {
    const char* name;
    LineReading installed;
    float widest_blank;
    LineReading korean;
    std::optional<std::string> merged;
    float confidence;  // of the merged line
  };
  const Case cases[] = {
      {"digits read alike", evenly("县()星 220-81-62517", 0.97f), 0.3f, evenly("사업자번호: 220-81-62517", 0.88f),
       "사업자번호: 220-81-62517", 0.88f},
      {"alike digits keep the Korean separators", {"28770", 0.42f, {0.7f, 0.75f, 0.8f, 0.85f, 0.9f}}, 14.9f,
       {"합계금액 28,770원", 0.91f, {0.7f, 0.75f, 0.81f, 0.86f, 0.9f}}, "합계금액 28,770원", 0.91f},
      {"the installed digits stand, the line is doubted", {"合言十金客页 3,980", 0.9f, {0.7f, 0.8f, 0.85f, 0.9f}}, 0.3f,
       {"합계금액 3,960", 0.90f, {0.71f, 0.8f, 0.85f, 0.91f}}, "합계금액 3,980", kDoubtfulDigits},
      // The Korean model read the comma as a 3: its number covers the same stretch all the same.
      {"a comma read as a digit", {"包 3,500", 0.95f, {0.58f, 0.76f, 0.84f, 0.92f}}, 0.3f,
       {"합계 33,500", 0.85f, {0.57f, 0.66f, 0.76f, 0.84f, 0.92f}}, "합계 3,500", kDoubtfulDigits},
      // "7H" is what the installed recogniser made of 개: its "17" is no number at the place of "1".
      {"1개", {"17H", 0.59f, {0.2f, 0.55f}}, 0.3f, {"1개", 0.89f, {0.2f}}, "1개", 0.89f},
      {"a label read as ideographs glued to a number keeps the installed digits",
       {"事业者259-39-43799", 0.9f, {0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f}}, 0.3f,
       {"사업자259-39-43798", 0.85f, {0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f}},
       "사업자259-39-43799", kDoubtfulDigits},
      {"1개 read as 17 alone", {"17", 0.59f, {0.2f, 0.22f}}, 0.3f, {"1개", 0.89f, {0.2f}}, "1개", 0.89f},
      {"1개 read as 17 and an ideograph", {"17开", 0.59f, {0.2f, 0.22f}}, 0.3f, {"1개", 0.89f, {0.2f}}, "1개", 0.89f},
      {"1개 with the installed digits close together", {"17H", 0.59f, {0.2f, 0.24f}}, 0.3f, {"1개", 0.89f, {0.2f}}, "1개",
       0.89f},
      {"원 read as a digit", {"4,5002", 0.9f, {0.5f, 0.6f, 0.65f, 0.7f, 0.78f}}, 0.3f,
       {"4,500원", 0.8f, {0.5f, 0.6f, 0.65f, 0.7f}}, "4,500원", 0.8f},
      {"numbers split by the installed reading keep the Korean digits", evenly("0l 28 770", 0.85f), 0.3f,
       evenly("합계 28,770", 0.85f), "합계 28,770", 0.85f},
      {"one-syllable item read as an ideograph", evenly("橘", 0.93f), 0.3f, evenly("귤", 0.91f), "귤", 0.91f},
      {"one-syllable item read as a Latin letter", evenly("H 3,000", 0.9f), 0.3f, evenly("배 3,000", 0.88f),
       "배 3,000", 0.88f},
      {"one syllable amid Latin and digits is a smudge", evenly("Labelroll40x30×80at2,303.91", 0.9f), 0.2f,
       evenly("3661 『011 40×30 × 80 카 2,303.91", 0.70f), std::nullopt, 0.0f},
      {"no Hangul in the Korean reading", evenly("TOTAL 28,770", 0.95f), 0.4f, evenly("TOTAL 28,710", 0.95f),
       std::nullopt, 0.0f},
      {"a poor Korean reading over a good installed one", evenly("Ol LI-_ 3", 0.7f), 0.2f, evenly("이나 3", 0.5f),
       std::nullopt, 0.0f},
      // An ideograph is never right on a Korean page: the Korean reading is the better one, however
      // sure it is, and the field step sees how sure.
      {"a poor Korean reading over ideographs", evenly("县()星", 0.95f), 0.3f, evenly("행복한마트", 0.40f),
       "행복한마트", 0.40f},
      // No line is dropped: what the installed recogniser read as nothing keeps the Korean reading.
      {"unread by the installed recogniser", evenly("", 0.0f), 5.0f, evenly("결제금액 4,500", 0.45f),
       "결제금액 4,500", 0.45f},
      {"unread, and no Hangul in the Korean reading", evenly("", 0.0f), 5.0f, evenly("5.500", 0.3f), "5.500", 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = merge_korean_reading(c.installed, c.widest_blank, c.korean, 0.05f);
    ASSERT_EQ(merged.has_value(), c.merged.has_value());
    if (!merged) continue;
    EXPECT_EQ(merged->text, *c.merged);
    EXPECT_FLOAT_EQ(merged->confidence, c.confidence);
  }
}

TEST(KoreanLines, OnAKoreanPageEveryLineButNumbersMayHoldHangul) {
  for (const char* number : {"5,500", "2026-01-18 16:11", "*****20260118-03-0040*****", "(3,500)"}) {
    EXPECT_FALSE(may_hold_hangul(number)) << number;
  }
  for (const char* words : {"17H", "", "POS:03-0040", "早", "[일시]"}) EXPECT_TRUE(may_hold_hangul(words)) << words;
  // A short count read unsurely may hide its unit ("27" for "2개"); a sure one, an amount or a
  // date does not.
  struct Count {
    const char* installed;
    float confidence;
    bool again;
  };
  for (const Count& c : {Count{"27", 0.86f, true}, Count{"371", 0.9f, true}, Count{"3", 1.0f, false},
                         Count{"2,000", 0.86f, false}, Count{"1234", 0.5f, false}, Count{"", 0.2f, false}}) {
    EXPECT_EQ(count_may_hide_a_unit(c.installed, c.confidence), c.again) << c.installed;
  }
}

TEST(KoreanLines, OnlyARecogniserWithoutHangulGetsTheKoreanModel) {
  EXPECT_FALSE(dictionary_reads_korean({"", "0", "A", "县", " "}));
  EXPECT_TRUE(dictionary_reads_korean({"", "0", "가", " "}));
}

// Each model folder reads with its own engines, whichever folder was read first: a folder without
// the model reads nothing after the installed one read, and the installed one still reads after it.
TEST(KoreanLines, EachModelFolderReadsWithItsOwnEngines) {
  const std::filesystem::path installed = "/usr/share/tesseract-ocr/5/tessdata";
  if (!testing::real_file_present(installed / "kor.traineddata")) {
    GTEST_SKIP() << "Korean line model not installed (scripts/setup)";
  }
  auto opened = image::open_image(std::filesystem::path(VELMORA_FIXTURES_DIR) / "korean_lines" / "receipt_line.png");
  ASSERT_TRUE(opened) << opened.error();
  const image::Image crop = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  const testing::TempDir empty;
  EXPECT_TRUE(read_korean_line(installed, crop).has_value());
  EXPECT_FALSE(read_korean_line(empty.path(), crop).has_value());
  EXPECT_TRUE(read_korean_line(installed, crop).has_value());
}

// A line whose right part lies in a shadow: Tesseract reads the lit part alone, surely, and stops at
// the shadow's edge; the reading with the light evened out holds the whole line and is kept, though
// it is a little less sure of its words.
TEST(KoreanLines, ALineAcrossAShadowsEdgeIsReadWhole) {
  const std::filesystem::path installed = "/usr/share/tesseract-ocr/5/tessdata";
  if (!testing::real_file_present(installed / "kor.traineddata")) {
    GTEST_SKIP() << "Korean line model not installed (scripts/setup)";
  }
  auto opened = image::open_image(std::filesystem::path(VELMORA_FIXTURES_DIR) / "korean_lines" / "receipt_line.png");
  ASSERT_TRUE(opened) << opened.error();
  image::Image crop = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < crop.height(); ++y) {
    std::uint8_t* p = crop.row(y);
    for (std::uint32_t x = crop.width() * 45 / 100; x < crop.width(); ++x) {
      for (int c = 0; c < 3; ++c) p[x * 3 + c] = static_cast<std::uint8_t>(p[x * 3 + c] * 55 / 100);
    }
  }
  const auto read = read_korean_line(installed, crop);
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->text.find("28,770"), std::string::npos) << read->text;
}

}  // namespace
}  // namespace velmora::engine
