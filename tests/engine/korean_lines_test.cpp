// Which lines the Korean line model reads again, and which reading wins: the Korean model's words,
// the installed recogniser's digits where both agree on the digit groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/korean_lines.hpp"
#include "image/image.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"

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

TEST(KoreanLines, MergeKeepsKoreanWordsAndTakesDigitsWhereTheGroupsAgree) {
  struct Case {
    const char* installed;
    const char* korean;
    float confidence;
    std::optional<std::string> merged;
  };
  const std::vector<Case> cases = {
      // Same digit groups: the installed recogniser's digits win.
      {"合言十金客页 3,980", "합계금액 3,960", 0.90f, "합계금액 3,980"},
      {"县()星 220-81-62517", "사업자번호: 220-81-62511", 0.88f, "사업자번호: 220-81-62517"},
      // Numbers are paired in order; the item's count and price each find their partner.
      {"生수 2L 6 1 5,900", "생수 2L 6병 1 5,960", 0.80f, "생수 2L 6병 1 5,900"},
      // Groups differ (the installed reading split a number, or read Hangul as digits): the Korean
      // reading keeps its own.
      {"0l 28 770", "합계 28,770", 0.85f, "합계 28,770"},
      {"1010 5,000", "카페라떼 1 5,000", 0.90f, "카페라떼 1 5,000"},
      // No Hangul in the Korean reading, or too little confidence: the installed reading stays.
      {"TOTAL 28,770", "TOTAL 28,710", 0.95f, std::nullopt},
      {"县()星", "행복한마트", 0.40f, std::nullopt},
      // One syllable amid Latin and digits is a smudge read as Korean.
      {"Labelroll40x30×80at2,303.91", "3661 『011 40×30 × 80 카 2,303.91", 0.70f, std::nullopt},
      // Ideographs without any number: the Korean words as read.
      {"县()星 逆三占", "행복한마트 역삼점", 0.93f, "행복한마트 역삼점"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_korean_reading(c.installed, c.korean, c.confidence), c.merged) << c.installed;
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

}  // namespace
}  // namespace velmora::engine
