// The PDF text pass of table extraction: characters joined into words, pages left to OCR.
#include "table/pdf_words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/pdf.hpp"
#include "pdf/pdf_support.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pdf.hpp"

namespace velmora::table {
namespace {

namespace fs = std::filesystem;
using pdf::PdfChar;

// On a 1 x 1 point page every box is already a fraction: characters are 1/16 wide and 1/8 high,
// so the thresholds in character heights are exact binary fractions.
constexpr float kH = 0.125f;

PdfChar glyph(char32_t code, float left, float raise = 0.0f, float width = 0.0625f) {
  return {static_cast<std::uint32_t>(code), true, left, 0.5f + raise + kH, left + width, 0.5f + raise};
}

// The smallest number at least `gap` after `from`, as the pass computes the difference.
float after(float from, float gap) {
  float x = from + gap;
  while (x - from < gap) x = std::nextafter(x, 2.0f);
  return x;
}

// The word texts of `chars` followed by a ten-character word on a line of its own, which keeps
// the page above the ten-character minimum; that word is left out of the answer.
std::vector<std::string> words_of(std::vector<PdfChar> chars) {
  for (int i = 0; i < 10; ++i) chars.push_back({static_cast<std::uint32_t>('0' + i), true, i * 0.0625f, 0.2f, (i + 1) * 0.0625f, 0.1f});
  std::vector<std::string> texts;
  for (const records::OcrLine& w : detail::join_page_chars(chars, 1.0f, 1.0f)) texts.push_back(w.text);
  if (!texts.empty()) texts.pop_back();
  return texts;
}

TEST(JoinPageChars, JoinsCharactersByGapOverlapAndCentre) {
  constexpr float kRight = 0.3125f;  // the first character's right edge
  const struct {
    const char* name;
    std::vector<PdfChar> chars;
    std::vector<std::string> expected;
  } cases[] = {
      {"a gap of 0.1 height joins", {glyph('A', 0.25f), glyph('B', after(kRight, 0.1f * kH))}, {"AB"}},
      {"a gap of 0.15 height starts a word", {glyph('A', 0.25f), glyph('B', after(kRight, 0.15f * kH))}, {"A", "B"}},
      {"an overlap under half the height joins", {glyph('A', 0.25f), glyph('B', kRight - 0.4f * kH)}, {"AB"}},
      {"an overlap of half the height starts a word", {glyph('A', 0.25f), glyph('B', kRight - 0.5f * kH)}, {"A", "B"}},
      {"a centre a quarter height off joins", {glyph('A', 0.25f), glyph('B', kRight, 0.25f * kH)}, {"AB"}},
      {"a centre half the height off starts a word", {glyph('A', 0.25f), glyph('B', kRight, 0.5f * kH)}, {"A", "B"}},
      {"a space ends a word", {glyph('A', 0.25f), glyph(' ', kRight), glyph('B', kRight)}, {"A", "B"}},
      {"other white space ends a word",
       {glyph('A', 0.25f), glyph(0xA0, kRight), glyph('B', kRight), glyph(0x3000, kRight), glyph('C', kRight)},
       {"A", "B", "C"}},
      {"controls end a word",
       {glyph('A', 0.25f), glyph(0x01, kRight), glyph('B', kRight), glyph(0x85, kRight), glyph('C', kRight)},
       {"A", "B", "C"}},
      {"a surrogate is read as a space", {glyph('A', 0.25f), glyph(0xD800, kRight), glyph('B', kRight)}, {"A", "B"}},
      {"a value past U+10FFFF is read as a space", {glyph('A', 0.25f), glyph(0x110000, kRight), glyph('B', kRight)},
       {"A", "B"}},
      {"a character without a box is skipped and the word goes on",
       {glyph('A', 0.25f), PdfChar{' ', false, 0, 0, 0, 0}, PdfChar{'X', false, 0, 0, 0, 0}, glyph('B', kRight)},
       {"AB"}},
      {"Hangul is kept as it is", {glyph(U'표', 0.25f), glyph(U'값', kRight)}, {"표값"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(words_of(c.chars), c.expected);
  }
}

TEST(JoinPageChars, AWordGrowsToHoldItsCharactersAndKeepsItsLeftEdge) {
  std::vector<PdfChar> chars;
  chars.push_back(glyph('A', 0.25f));
  chars.push_back(glyph('B', 0.3125f, 0.25f * kH));
  chars.push_back(glyph('C', 0.35f, -0.25f * kH, 0.25f));  // a little over B, lower and wider
  for (char c : std::string("defghij")) chars.push_back(glyph(static_cast<char32_t>(c), 0.6f + (c - 'd') * 0.0625f));
  const auto words = detail::join_page_chars(chars, 2.0f, 1.0f);
  ASSERT_EQ(words.size(), 1u);
  const records::OcrLine& w = words[0];
  EXPECT_EQ(w.text, "ABCdefghij");
  EXPECT_EQ(w.confidence, 1.0f);
  EXPECT_EQ(w.x1, 0.125f);  // A's left edge over the page width of 2
  EXPECT_FLOAT_EQ(w.x2, (0.6f + 7 * 0.0625f) / 2.0f);
  EXPECT_EQ(w.y1, 1.0f - (0.5f + 1.25f * kH));
  EXPECT_EQ(w.y2, 1.0f - (0.5f - 0.25f * kH));
}

TEST(JoinPageChars, APageOfFewerThanTenCharactersGivesNoWords) {
  std::vector<PdfChar> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(glyph(i == 4 ? U'가' : U'x', i * 0.1f));
  EXPECT_TRUE(detail::join_page_chars(nine, 1.0f, 1.0f).empty());
  nine.push_back(glyph(U'나', 0.95f));
  EXPECT_EQ(detail::join_page_chars(nine, 1.0f, 1.0f).size(), 10u);
}

// ---- With the PDF engine ------------------------------------------------------------------------

std::string fixture_pdf(const char* name) { return (fs::path(VELMORA_FIXTURES_DIR) / "pdf" / name).string(); }

struct Engine {
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  pdf::PdfEnv env() { return {slot, passwords, testing::repo_models_dir()}; }
};

std::vector<std::vector<std::string>> page_texts(const std::vector<PageWords>& pages) {
  std::vector<std::vector<std::string>> out;
  for (const auto& page : pages) {
    out.emplace_back();
    for (const records::OcrLine& w : page.words) out.back().push_back(w.text);
  }
  return out;
}

TEST(PdfPageWords, ReadsTypedAndTurnedPagesAndLeavesShortPagesToOcr) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  Engine engine;
  using Pages = std::vector<std::vector<std::string>>;
  const struct {
    const char* file;
    Pages expected;
  } cases[] = {
      {"ten_chars.pdf", {{"abcde", "fghij"}}},
      {"nine_chars.pdf", {{}}},
      {"rotated.pdf", {{"Rotated", "page", "with", "plenty", "of", "text"}}},
      {"scanned.pdf", {{}}},
      {"sparse_rows.pdf",
       {{"성명", "백승우", "전화", "010-2345-6789", "1", "차단기", "30A", "9,340", "2", "전선", "2.5SQ", "38,000"}}},
      {"three_pages.pdf",
       {{"Page", "number", "1", "of", "three"}, {"Page", "number", "2", "of", "three"}, {"Page", "number", "3", "of", "three"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto words = pdf_page_words(engine.env(), fixture_pdf(c.file));
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(page_texts(*words), c.expected);
  }
  // Stored turned with its text drawn a quarter turn back: upright as shown, so its words count.
  testing::TempDir dir;
  testing::TestPdfPage turned;
  turned.rotate = 90;
  turned.content = "BT /F1 12 Tf 0 1 -1 0 100 72 Tm (Upright words on a turned page) Tj ET\n";
  testing::save_test_pdf(dir.path() / "turned.pdf", {turned});
  auto upright = pdf_page_words(engine.env(), (dir.path() / "turned.pdf").string());
  ASSERT_TRUE(upright) << upright.error();
  EXPECT_EQ(page_texts(*upright), (Pages{{"Upright", "words", "on", "a", "turned", "page"}}));
  EXPECT_EQ(upright->at(0).angle, 0);
  // Drawn upright on a page shown turned: read turned back, left to right on the upright page.
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    testing::TestPdfPage sideways;
    sideways.rotate = rotate;
    sideways.content = testing::pdf_text(72, 760, "Sideways words on a turned page");
    testing::save_test_pdf(dir.path() / "sideways.pdf", {sideways});
    auto read = pdf_page_words(engine.env(), (dir.path() / "sideways.pdf").string());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(page_texts(*read), (Pages{{"Sideways", "words", "on", "a", "turned", "page"}}));
    EXPECT_EQ(read->at(0).angle, (360 - rotate) % 360);
    EXPECT_NEAR(read->at(0).words[0].x1, 72 / 595.28, 0.002);
    EXPECT_LT(read->at(0).words[0].x2, read->at(0).words[1].x1);
  }

  auto locked = pdf_page_words(engine.env(), fixture_pdf("aes256_user.pdf"));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), pdf::kPasswordNeeded);
  auto damaged = pdf_page_words(engine.env(), fixture_pdf("not_pdf.pdf"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), pdf::kDamaged);
}

// The engine's own boxes: the T is placed from the measured box of the H before it. (The engine
// drops a letter drawn over the same letter, so the two differ.)
TEST(PdfPageWords, JoinsTheEnginesCharacterBoxesByTheirHeight) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  Engine engine;
  testing::TempDir dir;
  const fs::path probe = dir.path() / "probe.pdf";
  testing::save_test_pdf(probe, {{testing::pdf_text(100, 700, "H", 20) + testing::pdf_text(100, 100, "0123456789")}});
  pdf::PdfChar h{};
  {
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
    ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
    auto doc = pdf::open_pdf(guard, engine.passwords, probe.string());
    ASSERT_TRUE(doc) << doc.error();
    auto page = pdf::load_pdf_page(*doc, 0);
    ASSERT_TRUE(page);
    auto text = pdf::load_text_page(*page);
    ASSERT_TRUE(text);
    auto chars = text->chars();
    ASSERT_TRUE(chars && !chars->empty());
    h = chars->front();
  }
  ASSERT_TRUE(h.has_box);
  const double advance = h.right - h.left;
  const double height = h.top - h.bottom;
  ASSERT_GT(height, 0.0);

  const struct {
    const char* name;
    double gap;    // × height after the first H's advance
    double raise;  // × height
    std::vector<std::string> words;
  } cases[] = {
      {"a gap of 0.1 height joins", 0.1, 0, {"HT"}},
      {"a gap of 0.16 height parts", 0.16, 0, {"H", "T"}},
      {"an overlap of 0.4 height joins", -0.4, 0, {"HT"}},
      {"a centre 0.3 height off joins", 0, 0.3, {"HT"}},
      {"a centre 0.55 height off parts", 0, 0.55, {"H", "T"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "pair.pdf";
    testing::save_test_pdf(file, {{testing::pdf_text(100, 700, "H", 20) +
                                   testing::pdf_text(100 + advance + c.gap * height, 700 + c.raise * height, "T", 20) +
                                   testing::pdf_text(100, 100, "0123456789")}});
    auto words = pdf_page_words(engine.env(), file.string());
    ASSERT_TRUE(words) << words.error();
    std::vector<std::string> expected = c.words;
    expected.push_back("0123456789");
    EXPECT_EQ(page_texts(*words), (std::vector<std::vector<std::string>>{expected}));
  }
}

}  // namespace
}  // namespace velmora::table
