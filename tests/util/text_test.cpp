/*
 * Pins down how the text helpers treat UTF-8, white space, digits and letter case, together with
 * the base64 codec and the business number formatter. The tests share no state; the larger ones
 * walk a table of inputs and name the current entry in a trace, so a failure points at its row.
 * Two families of rules run side by side: classification and trimming follow Unicode, while case
 * folding and digit picking stay within ASCII. Invalid bytes are kept by the trimming and
 * stripping helpers and replaced by to_valid_utf8.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include "util/ascii.hpp"
#include "util/base64.hpp"

namespace velmora {
namespace {

TEST(Utf8, ValidatesWellFormedOnly) {
  EXPECT_TRUE(text::is_valid_utf8("결과 abc"));
  // These sequences have plausible lead and continuation bytes but decode to forbidden values: C0
  // AF to 0x2F, which fits in one byte, ED A0 80 to 0xD800, and F4 90 80 80 to 0x110000.
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(text::is_valid_utf8("\xEA\xB2"));          // cut short
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim("\u3000 \t결과\u00A0\n"), "결과");
  EXPECT_EQ(text::trim("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is not White_Space
  EXPECT_EQ(text::trim(" \u2028 "), "");
  // Invalid bytes are characters, never blanks, however the blanks before them end.
  EXPECT_EQ(text::trim(" a\u3000\x80 "), "a\u3000\x80");   // a stray continuation byte after a blank
  // The tab goes, then the last A0 stops the trim. It belongs to no character, since C2 A0 is
  // already complete, and so it also shields the no-break space before it.
  EXPECT_EQ(text::trim("a\xC2\xA0\xA0\t"), "a\xC2\xA0\xA0");  // a no-break space with one byte too many
  EXPECT_EQ(text::trim("a \xE3\x80"), "a \xE3\x80");        // an ideographic space cut short
  EXPECT_EQ(text::trim("\x80 \u3000"), "\x80");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacter) {
  // The literals are split because a hex escape takes as many hex digits as follow, and "b" is
  // one.
  EXPECT_EQ(text::to_valid_utf8("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(text::code_point_count("가나a"), 3u);
}

TEST(Utf8, AlphabeticAndHangulSyllables) {
  struct Case {
    char32_t cp;
    bool alphabetic;
    bool hangul;
  };
  // 가 and 힣 are the two ends of the Hangul syllable block. U+3131 is a lone consonant: a letter,
  // but not a syllable.
  const Case cases[] = {
      {U'a', true, false},     {U'Z', true, false},    {U'가', true, true},  {U'힣', true, true},
      {U'\u3131', true, false}, {U'é', true, false},    {U'漢', true, false}, {U'1', false, false},
      {U'１', false, false},   {U'*', false, false},   {U'·', false, false}, {U' ', false, false},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show the code point as a number.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(text::is_alphabetic(c.cp), c.alphabetic);
    EXPECT_EQ(text::is_hangul_syllable(c.cp), c.hangul);
  }
  EXPECT_TRUE(text::has_alphabetic("12 x"));
  EXPECT_FALSE(text::has_alphabetic("1,000 *"));
}

TEST(Utf8, StripDigitsAndReplace) {
  // Unlike trim, this also removes blanks inside the text, which joins "1" and "000".
  EXPECT_EQ(text::strip_spaces("합\u3000계 \t1\u00A0000\n"), "합계1000");
  EXPECT_EQ(text::strip_spaces("a\xFF b"), "a\xFF" "b");  // bad bytes stay
  EXPECT_EQ(text::split_white_space("\u3000콜라 2병\t 1,500 "), (std::vector<std::string_view>{"콜라", "2병", "1,500"}));
  EXPECT_TRUE(text::split_white_space(" \n ").empty());
  using Lines = std::vector<std::string_view>;
  // The line feed alone separates lines, so the carriage return stays on "a" and callers must deal
  // with it.
  EXPECT_EQ(text::split_lines("a\r\n\nb"), (Lines{"a\r", "", "b"}));
  EXPECT_EQ(text::split_lines("a\n"), (Lines{"a"})) << "a final line feed ends the last line";
  EXPECT_EQ(text::split_lines("\n"), (Lines{""}));
  EXPECT_TRUE(text::split_lines("").empty());
  // The full-width 3 is dropped, although the regex \d accepts such digits.
  EXPECT_EQ(text::digits_only("a1-2３b"), "12");
  EXPECT_EQ(text::digits_only("없음"), "");
  EXPECT_EQ(text::replace_all("수신 가나다 수신", "수신", ""), " 가나다 ");
  // The scan goes left to right and resumes after the replaced part: the first two letters become
  // "b" and the third is left over.
  EXPECT_EQ(text::replace_all("aaa", "aa", "b"), "ba");
}

TEST(Text, AlphanumericIsUnicodeAlphabeticOrNumeric) {
  struct Case {
    char32_t cp;
    bool expected;
  };
  // The last two values are a surrogate and the first number past U+10FFFF. Neither is a
  // character, so the answer has to be false rather than a failed lookup.
  const Case cases[] = {
      {U'a', true},     {U'Z', true},     {U'7', true},      {U'\uAC00', true} /* 가 */,
      {U'\u3131', true} /* ㄱ */,         {U'\u2460', true} /* ① */,          {U'\u2167', true} /* Ⅷ */,
      {U'\u0663', true} /* ٣ */,          {U'\u0345', true} /* a combining mark that is Alphabetic */,
      {U'\u4E2D', true} /* 中 */,         {U'-', false},    {U' ', false},     {U'(', false},
      {U'\u321C', false} /* ㈜ */,         {U'\uFF1A', false} /* ： */,        {U'\u0301', false},
      {0xD800, false},  {0x110000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(text::is_alphanumeric(c.cp), c.expected);
  }
}

TEST(Text, UnsignedDecimalTakesAnOptionalPlusAndDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> expected;
  };
  // 18446744073709551615 is the largest 64-bit value. One more must give nothing instead of
  // wrapping round to 0.
  const Case cases[] = {
      {"0", 0},          {"+16", 16}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt}, {"-4", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"8x", std::nullopt}, {" 8", std::nullopt}, {"++8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::parse_unsigned_decimal(c.text), c.expected);
  }
}

// Only A..Z fold: bytes of UTF-8 letters (Ä, İ, Ｐ) and marks around the letters stay as they are,
// so "İ" never meets "i" and a full-width name never matches its ASCII twin.
TEST(Text, AsciiLowerFoldsOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("AZaz@[`{09.JPG"), "azaz@[`{09.jpg");
  EXPECT_EQ(text::ascii_lower("ÄİＰ 사진.PNG"), "ÄİＰ 사진.png");
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // "@" and "`", like "[" and "{", differ by the same 0x20 as "A" and "a", so a comparison that
  // merely ignored that bit would call them equal.
  const Case cases[] = {
      {"Transfer-Encoding", "transfer-encoding", true}, {"WORKBOOK", "Workbook", true}, {"", "", true},
      {"ffmpeg", "ffmpeg ", false}, {"İ", "i", false}, {"@", "`", false}, {"[", "{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(text::ascii_equal_ignoring_case(c.a, c.b), c.equal);
  }
}

TEST(Base64, RoundTripsAndRefusesMalformed) {
  // The explicit length 3 keeps the zero byte, which would otherwise end the string. FF 00 80
  // splits into the six-bit values 63, 48, 2 and 0, hence "/wCA".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xFF\x00\x80", 3), "/wCA"}};
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(base64::encode(raw), encoded);
    EXPECT_EQ(base64::decode(encoded), raw);
  }
  // Three ways to be malformed: a length that is not a multiple of four, data after padding, and a
  // character outside the alphabet.
  EXPECT_EQ(base64::decode("Zg="), std::nullopt);
  EXPECT_EQ(base64::decode("Z=g="), std::nullopt);
  EXPECT_EQ(base64::decode("Zm9*"), std::nullopt);
}

TEST(BizNoDigits, FormatsTenDigitsAndTrimsTheRest) {
  // Digits are gathered from anywhere in the input, and exactly ten of them are laid out as 3-2-5,
  // dropping the other text. With any other count, such as 5 or 11, the input comes back merely
  // trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"1234567890", "123-45-67890"},
      {"123-45-67890", "123-45-67890"},
      {" 12 34 56 78 90 ", "123-45-67890"},
      {"사업자 1234567890번", "123-45-67890"},
      {"12345", "12345"},
      {" 12345 ", "12345"},
      {"12345678901", "12345678901"},
      {"", ""},
      {"\u3000abc\u00a0", "abc"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(text::biz_no_digits(in), out);
  }
}

}  // namespace
}  // namespace velmora
