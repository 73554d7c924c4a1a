// The text-layer rules apart from the engine: rows, usable text, character runs and the lines' JSON.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf.hpp"
#include "render_test_support.hpp"

namespace velmora {
namespace {

// Edges are fractions of the page with y growing downwards: y1 is the top edge, y2 the bottom.
records::OcrLine line(const char* text, float x1, float y1, float x2, float y2) {
  return records::OcrLine{text, 1.0f, x1, y1, x2, y2};
}

TEST(PdfRender, OrdersLinesIntoRowsByTheLastLineAdded) {
  struct Case {
    const char* name;
    std::vector<records::OcrLine> lines;
    std::vector<std::string> expected;
  };
  // In the drift and half-height cases a line is 0.02 high, so half a height is 0.01. The drifting
  // lines step down by 0.009 and share a row although the third lies 0.018 below the first,
  // because each is measured against the line added last. A step of 0.01 is already too much:
  // "right" keeps its place before "left". The sort has to be stable for "x" and "y" to stay in
  // order.
  const std::vector<Case> cases = {
      {"two rows, each left to right",
       {line("b", 0.5f, 0.10f, 0.6f, 0.12f), line("c", 0.1f, 0.50f, 0.2f, 0.52f), line("a", 0.1f, 0.10f, 0.2f, 0.12f)},
       {"a", "b", "c"}},
      {"a row drifts downwards over slightly offset lines",
       {line("1", 0.9f, 0.100f, 1.0f, 0.120f), line("2", 0.5f, 0.109f, 0.6f, 0.129f),
        line("3", 0.1f, 0.118f, 0.2f, 0.138f)},
       {"3", "2", "1"}},
      {"exactly half a height apart starts a new row",
       {line("right", 0.5f, 0.10f, 0.6f, 0.12f), line("left", 0.1f, 0.11f, 0.2f, 0.13f)},
       {"right", "left"}},
      {"equal keys keep the engine's order", {line("x", 0.1f, 0.2f, 0.2f, 0.3f), line("y", 0.1f, 0.2f, 0.2f, 0.3f)},
       {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(pdf::order_text_rows(c.lines)), c.expected);
  }
}

TEST(PdfRender, UsableTextNeedsTenCharactersAndAtMostOneInTenUnreadable) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool usable;
  };
  // White space is left out of the count: the fourth case holds only the nine letters a to i, one
  // short. An unreadable character does count towards the ten, so nine letters and one U+FFFD pass
  // with exactly one bad in ten. Private-use characters and controls, U+007F among them, are bad
  // as well, and two in ten are too many.
  const Case cases[] = {
      {"ten plain", {"abcdefghij"}, true},
      {"nine plain", {"abcdefghi"}, false},
      {"ten over two lines", {"abcde", "fghij"}, true},
      {"white space is no character", {"a b\u3000c", "\u00A0d\te\u2003fghi"}, false},
      {"one bad in ten", {"abcdefghi\uFFFD"}, true},
      {"two bad in ten", {"abcdefgh\uE000\x01"}, false},
      {"a C1 control counts", {"abcdefghi\u0080"}, true},
      {"two C1 controls in ten", {"abcdefgh\x7F\u009F"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<records::OcrLine> lines;
    for (const std::string& text : c.lines) lines.push_back(line(text.c_str(), 0, 0, 1, 1));
    EXPECT_EQ(pdf::text_is_usable(lines), c.usable);
  }
}

// A phone scanner's own OCR layer over a Korean receipt is Latin read off Hangul glyphs: set aside
// so the page is read by OCR. Layers holding Hangul, and plain Latin text, are taken.
TEST(PdfRender, ALatinOcrLayerOfKoreanGlyphsIsNoTextLayer) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool plausible;
  };
  // Doubt goes in the layer's favour. "oH" and "SoS" also occur in the first case, but two short
  // lines of them are too little to condemn a layer, and "SHA| FKEAt" does no harm beside lines of
  // Hangul.
  const Case cases[] = {
      {"Latin read off a Korean receipt",
       {"aoc orsm", "AFSL AH S: 424-00-43239", "@7| SHA| SoS Azqe 3", "2,000 17} 2,000", "JA] BS 7 oH 273",
        "FKEAt So [7-5", "Salis 37202374", "wl B/SSS ASS ZA Al 72 O|Ly"},
       false},
      {"an English invoice", {"INVOICE No. 2025-0042", "Copy paper A4 2 4,500 9,000", "Total due: 9,900",
                              "Thank you for your business", "Bank transfer to Acme Trading Co."}, true},
      {"a Korean receipt", {"행복한마트 역삼점", "SHA| FKEAt", "합계 28,770"}, true},
      {"too few words to judge", {"oH 3,500", "SoS 12"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<records::OcrLine> lines;
    for (const std::string& text : c.lines) lines.push_back(line(text.c_str(), 0, 0, 1, 1));
    EXPECT_EQ(pdf::text_layer_plausible(lines), c.plausible);
  }
}

// Characters of `text` in a row from (x, y) points, `size` high, as the engine gives them: Hangul a
// whole em wide, the rest half; a space has a box like any glyph.
// `spacing`: the letter spacing, in sizes, after every character.
std::vector<pdf::PdfChar> row_chars(float x, float y, std::u32string_view text, float size = 10, float spacing = 0) {
  std::vector<pdf::PdfChar> out;
  for (const char32_t c : text) {
    // U+1100 is where the Hangul Jamo begin; anything from there up is taken as full width. At
    // size 10, "합계" from x = 50 ends at 70, and a digit or space takes 5.
    const float w = size * (c >= 0x1100 ? 1.0f : 0.5f);
    // The edges go left, top, right, bottom, with y growing upwards from the baseline: y = 700 at
    // size 10 gives a top of 708.8 and a bottom of 698.8.
    out.push_back({static_cast<std::uint32_t>(c), true, x, y + 0.88f * size, x + w, y - 0.12f * size});
    x += w + spacing * size;
  }
  return out;
}

std::vector<pdf::PdfChar> concat(std::initializer_list<std::vector<pdf::PdfChar>> parts) {
  std::vector<pdf::PdfChar> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No fixed gap can tell words apart. In the first case 5 points at size 10 make a blank, yet in
// the line spaced by six tenths all neighbours stand 6 points apart and its words stay whole;
// there the written space leaves 6 + 5 + 6 = 17. A change to the gap limits has to satisfy both
// kinds of line.
TEST(PdfTextRuns, CharactersMakeRunsByLineAndByGapsRelativeToTheirSize) {
  // Carries no position, only zero edges. In its case "ab" ends at 60 where "cd" begins, so the
  // blank between them can come from the break alone.
  const pdf::PdfChar line_break{U'\n', false, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<pdf::PdfChar> chars;
    std::vector<std::string> texts;
  };
  // Gaps at size 10: 2.5 points make a blank, 0.5 none. The engine's added space covers 70 to 75,
  // but "가나" starts at 80, a full size after "상호", and the run ends there. In the next-line case
  // "가나" starts at the very x where "상호" ends, so only the 14-point step down parts them. The step
  // back shows that runs keep the order of the characters given and are not sorted by place.
  const Case cases[] = {
      {"glyphs without written spaces read as words", concat({row_chars(50, 700, U"합계"), row_chars(75, 700, U"291,500원")}),
       {"합계 291,500원"}},
      {"glyphs that touch stay one word", concat({row_chars(50, 700, U"23,"), row_chars(65, 700, U"500")}), {"23,500"}},
      {"a gap a quarter of the size wide is a blank",
       concat({row_chars(50, 700, U"성명"), row_chars(72.5f, 700, U"백승우")}), {"성명 백승우"}},
      {"a gap a twentieth of the size wide is none",
       concat({row_chars(50, 700, U"백"), row_chars(60.5f, 700, U"승우")}), {"백승우"}},
      {"a written space is kept", row_chars(50, 700, U"부가세 26,500원"), {"부가세 26,500원"}},
      {"a cell gap ends the run", concat({row_chars(50, 700, U"공급가액"), row_chars(200, 700, U"265,000")}),
       {"공급가액", "265,000"}},
      {"many written spaces end it", row_chars(50, 700, U"합계      9,000"), {"합계", "9,000"}},
      {"a space the engine added over a cell gap bridges nothing",
       concat({row_chars(50, 700, U"상호"), {{U' ', true, 70, 708.8f, 75, 698.8f}}, row_chars(80, 700, U"가나")}),
       {"상호", "가나"}},
      {"the next line starts a run", concat({row_chars(50, 700, U"상호"), row_chars(70, 686, U"가나")}),
       {"상호", "가나"}},
      {"a step back starts a run", concat({row_chars(300, 700, U"right"), row_chars(50, 700, U"left")}),
       {"right", "left"}},
      {"a line break between neighbours is a blank",
       concat({row_chars(50, 700, U"ab"), {line_break}, row_chars(60, 700, U"cd")}), {"ab cd"}},
      {"nothing but spaces gives no run", row_chars(50, 700, U"    "), {}},
      {"a line spaced out by a fifth of its size keeps its words", row_chars(50, 700, U"연락처 010-6621-3390", 10, 0.2f),
       {"연락처 010-6621-3390"}},
      {"spaced out by six tenths too", row_chars(50, 700, U"비상연락 010-8042-5517", 10, 0.6f), {"비상연락 010-8042-5517"}},
      {"an address spaced out", row_chars(50, 700, U"seoyun.kang@example.org", 10, 0.3f), {"seoyun.kang@example.org"}},
      {"glyphs each set a space apart read as one word", row_chars(50, 700, U"전 페 이 지 이 월", 10, 0.3f),
       {"전페이지이월"}},
      {"a spaced-out line still ends at a cell gap",
       concat({row_chars(50, 700, U"할부 6개월", 10, 0.6f), row_chars(250, 700, U"합계금액", 10, 0.6f)}),
       {"할부 6개월", "합계금액"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (const pdf::PdfTextRun& run : pdf::group_text_runs(c.chars)) texts.push_back(run.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(PdfTextRuns, RunsKnowTheirCharactersAndOutline) {
  // Indices 0 and 1 are "ab", 2 is the space at 200 to 205, and 3 and 4 are "cd" from 205 to 215.
  // A run's first counts in this whole list, skipped spaces included.
  const auto chars = concat({row_chars(50, 700, U"ab"), row_chars(200, 700, U" cd")});
  const auto runs = pdf::group_text_runs(chars);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[0].count, 2);
  EXPECT_EQ(runs[1].first, 3);  // the leading space belongs to no run
  EXPECT_EQ(runs[1].count, 2);
  EXPECT_FLOAT_EQ(runs[1].left, 205.0f);
  EXPECT_FLOAT_EQ(runs[1].right, 215.0f);
  EXPECT_FLOAT_EQ(runs[1].bottom, 698.8f);
  EXPECT_FLOAT_EQ(runs[1].top, 708.8f);
}

// A box 10..15 across and 20..30 up on a page shown 200 wide and 100 high after its turn.
TEST(PdfTextRuns, CharactersTurnWithTheDisplayedPage) {
  struct Case {
    std::int32_t rotation;
    // Not the order of a PdfChar's values, which go left, top, right, bottom: the same box is
    // written 10, 30, 15, 20 below.
    float left, bottom, right, top;
  };
  // The rotation counts clockwise quarter turns. After one, the old y becomes x and the new y is
  // the shown height less the old x: 20..30 across, and 100 - 15 = 85 to 100 - 10 = 90 up. After
  // three, x is 200 less the old y, giving 170..180, and y is the old x.
  const Case cases[] = {
      {0, 10, 20, 15, 30}, {1, 20, 85, 30, 90}, {2, 185, 70, 190, 80}, {3, 170, 10, 180, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    // Unturned, the page is 200 × 100; turned a quarter, it was 100 × 200 before.
    const auto shown = pdf::chars_as_displayed({{U'a', true, 10, 30, 15, 20}}, 200, 100, c.rotation);
    EXPECT_FLOAT_EQ(shown[0].left, c.left);
    EXPECT_FLOAT_EQ(shown[0].bottom, c.bottom);
    EXPECT_FLOAT_EQ(shown[0].right, c.right);
    EXPECT_FLOAT_EQ(shown[0].top, c.top);
  }
}

TEST(PdfRender, LinesJsonIsCompactInKeyOrderWithShortestFloats) {
  // Floats take the fewest digits that read back the same, and whole ones keep their ".0". JSON
  // has no NaN or infinity, so both become null. Quotes are escaped, while Hangul is written as it
  // is.
  const std::vector<records::OcrLine> lines = {
      {"a \"q\" 한", 1.0f, 0.5f, 0.12345679f, 1.0f, 0.0f},
      {"n", std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.2f, std::numeric_limits<float>::infinity(), 0.3f},
  };
  EXPECT_EQ(pdf::ocr_lines_to_json(lines),
            "[{\"text\":\"a \\\"q\\\" 한\",\"confidence\":1.0,\"x1\":0.5,\"y1\":0.12345679,\"x2\":1.0,\"y2\":0.0},"
            "{\"text\":\"n\",\"confidence\":null,\"x1\":0.1,\"y1\":0.2,\"x2\":null,\"y2\":0.3}]");
  // The form read_text_layer takes as a usable layer without lines.
  EXPECT_EQ(pdf::ocr_lines_to_json({}), "[]");
}

}  // namespace
}  // namespace velmora
