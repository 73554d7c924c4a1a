// Where the characters of OCR lines lie, and which pieces of a line become one row.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "read/read.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

using records::OcrLine;
using Extents = std::vector<std::pair<float, float>>;

// The box is left, top, right, bottom, as fractions of the page's width and height; the 0.9 is the
// same for each line, so these tests turn on text and place alone.
OcrLine line(std::string text, float x1, float y1, float x2, float y2) {
  return OcrLine{std::move(text), 0.9f, x1, y1, x2, y2};
}

// The size check leaves this helper before the loop could index past the end of got. It does not
// end the calling test, which goes on to its next line.
void expect_extents(const Extents& got, const Extents& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(got[i].first, want[i].first);
    EXPECT_FLOAT_EQ(got[i].second, want[i].second);
  }
}

TEST(CharExtents, WidthIsSharedByCharacterWeight) {
  // Weights: 가 1.0, A 0.55, blank 0.35, '-' 0.45, U+3000 1.0 (sum 3.35) over a width of 0.67.
  const std::vector<OcrLine> lines = {line("가A -\u3000", 0.1f, 0.2f, 0.77f, 0.3f)};
  // The second argument is the page's width divided by its height, here a square page.
  const auto rows = read::estimate_char_extents(lines, 1.0f);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "가A -\u3000");
  EXPECT_FLOAT_EQ(rows[0].top, 0.2f);
  EXPECT_FLOAT_EQ(rows[0].bottom, 0.3f);
  // The unit is 0.2, so the right edges fall at 0.3, 0.41, 0.48, 0.57 and 0.77. Each character
  // starts where the one before it ends, and the last ends at the line's own right edge.
  const float unit = 0.67f / 3.35f;
  expect_extents(rows[0].extents, {{0.1f, 0.1f + unit * 1.0f},
                                   {0.1f + unit * 1.0f, 0.1f + unit * 1.55f},
                                   {0.1f + unit * 1.55f, 0.1f + unit * 1.9f},
                                   {0.1f + unit * 1.9f, 0.1f + unit * 2.35f},
                                   {0.1f + unit * 2.35f, 0.77f}});
}

TEST(CharExtents, EmptyAndUnreadableLinesStillHaveOneExtentPerCharacter) {
  // The empty line still gives a row, so rows and lines keep the same count here. The byte 0xFF
  // becomes one U+FFFD, which takes a share of the width like any other character and ends at 0.2.
  // The lines lie far apart in height, so they do not join.
  const std::vector<OcrLine> lines = {line("", 0.1f, 0.0f, 0.2f, 0.05f),
                                      line("a\xFF", 0.1f, 0.5f, 0.2f, 0.55f)};
  const auto rows = read::estimate_char_extents(lines, 1.0f);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].extents.empty());
  EXPECT_EQ(rows[1].text, "a\uFFFD");
  ASSERT_EQ(rows[1].extents.size(), 2u);
  EXPECT_FLOAT_EQ(rows[1].extents[1].second, 0.2f);
}

TEST(CharExtents, PiecesOfOneLineJoinIntoRows) {
  // Rows 0.04 high on a page twice as wide as high: one height is 0.02 of the width.
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    std::vector<std::string> texts;
  };
  // Across the page a height is 0.02: a gap of 0.01 is half a height, 0.002 a tenth, and 0.021 is
  // just too far. An overlap of 0.005 still joins and 0.01 does not. Down the page heights are not
  // scaled, so half of one is 0.02: centres at 0.12 and 0.141 stay apart, 0.12 and 0.139 join. In
  // the last case cd touches ab, but xy comes between them in the list, so the order of the lines
  // matters.
  const Case cases[] = {
      {"touching Hangul pieces join without a blank",
       {line("주민", 0.1f, 0.1f, 0.14f, 0.14f), line("등록", 0.14f, 0.1f, 0.18f, 0.14f)},
       {"주민등록"}},
      {"half a height apart: a blank between letters and digits",
       {line("ABC", 0.1f, 0.1f, 0.13f, 0.14f), line("123", 0.14f, 0.1f, 0.17f, 0.14f)},
       {"ABC 123"}},
      {"half a height apart after punctuation: no blank",
       {line("ABC:", 0.1f, 0.1f, 0.13f, 0.14f), line("123", 0.14f, 0.1f, 0.17f, 0.14f)},
       {"ABC:123"}},
      {"digits a tenth of a height apart keep a blank",
       {line("123", 0.1f, 0.1f, 0.13f, 0.14f), line("4층", 0.132f, 0.1f, 0.16f, 0.14f)},
       {"123 4층"}},
      {"touching digits join",
       {line("12", 0.1f, 0.1f, 0.13f, 0.14f), line("34", 0.13f, 0.1f, 0.16f, 0.14f)},
       {"1234"}},
      {"more than one height apart: two rows",
       {line("ABC", 0.1f, 0.1f, 0.13f, 0.14f), line("123", 0.151f, 0.1f, 0.18f, 0.14f)},
       {"ABC", "123"}},
      {"overlapping by a quarter height: joined",
       {line("ab", 0.1f, 0.1f, 0.13f, 0.14f), line("cd", 0.125f, 0.1f, 0.15f, 0.14f)},
       {"abcd"}},
      {"overlapping by half a height: two rows",
       {line("ab", 0.1f, 0.1f, 0.13f, 0.14f), line("cd", 0.12f, 0.1f, 0.15f, 0.14f)},
       {"ab", "cd"}},
      {"centres more than half a height apart: two rows",
       {line("ab", 0.1f, 0.1f, 0.13f, 0.14f), line("cd", 0.13f, 0.121f, 0.16f, 0.161f)},
       {"ab", "cd"}},
      {"centres a little closer: joined",
       {line("ab", 0.1f, 0.1f, 0.13f, 0.14f), line("cd", 0.13f, 0.119f, 0.16f, 0.159f)},
       {"abcd"}},
      {"only the row just before is joined",
       {line("ab", 0.1f, 0.1f, 0.13f, 0.14f), line("xy", 0.5f, 0.5f, 0.53f, 0.54f),
        line("cd", 0.13f, 0.1f, 0.16f, 0.14f)},
       {"ab", "xy", "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = read::estimate_char_extents(c.lines, 2.0f);
    std::vector<std::string> texts;
    for (const auto& row : rows) {
      texts.push_back(row.text);
      // A blank put in by a join needs an extent too, or later characters would be matched with
      // the wrong place: "ABC 123" has 7.
      EXPECT_EQ(row.extents.size(), text::code_point_count(row.text));
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(CharExtents, AJoinedRowKeepsTheBlankExtentAndTheWiderBounds) {
  // The second piece sits 0.005 lower, well within half a height, and starts half a height after
  // the first, between a letter and a digit, so the two join with a blank.
  const std::vector<OcrLine> lines = {line("AB", 0.1f, 0.1f, 0.13f, 0.14f), line("12", 0.14f, 0.105f, 0.16f, 0.145f)};
  const auto rows = read::estimate_char_extents(lines, 2.0f);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "AB 12");
  ASSERT_EQ(rows[0].extents.size(), 5u);
  // The blank fills the gap itself, from the end of B at 0.13 to the start of 1 at 0.14, and takes
  // no width from its neighbours.
  EXPECT_FLOAT_EQ(rows[0].extents[2].first, 0.13f);
  EXPECT_FLOAT_EQ(rows[0].extents[2].second, 0.14f);
  EXPECT_FLOAT_EQ(rows[0].extents[3].first, 0.14f);
  // The row takes the smaller top, 0.1 from the first piece, and the larger bottom, 0.145 from the
  // second.
  EXPECT_FLOAT_EQ(rows[0].top, 0.1f);
  EXPECT_FLOAT_EQ(rows[0].bottom, 0.145f);
}

}  // namespace
}  // namespace velmora
