#include "util/regex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(Regex, GroupsByNumberAndName) {
  const regex::Pattern p(R"((?P<year>\d{4})-(\d{2})(x)?)");
  const auto m = p.find("작성 2024-03 끝");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "2024-03");
  EXPECT_EQ(m->start(), std::string("작성 ").size());
  EXPECT_EQ(m->group("year"), "2024");
  EXPECT_EQ(m->group(2), "03");
  EXPECT_EQ(m->group(3), std::nullopt);  // did not take part
  EXPECT_EQ(m->group(9), std::nullopt);
  EXPECT_EQ(m->group("month"), std::nullopt);
}

TEST(Regex, UnicodeClassesAndCaselessFlag) {
  EXPECT_TRUE(regex::Pattern(R"(^\d+$)").contains("１２３"));       // full-width digits are \d
  EXPECT_TRUE(regex::Pattern(R"(^\s$)").contains("\u3000"));        // ideographic space is \s
  EXPECT_TRUE(regex::Pattern(R"(\b팀\b)").contains("영업 팀 A"));  // Hangul is a word character
  EXPECT_FALSE(regex::Pattern(R"(\b팀\b)").contains("영업팀"));
  EXPECT_TRUE(regex::Pattern(R"((?i)mobile)").contains("MOBILE 010"));
  EXPECT_TRUE(regex::Pattern(R"(^[가-힣]{3}$)").contains("김가온"));
}

TEST(Regex, DollarAtTextEndIgnoresAFinalLineFeed) {
  EXPECT_TRUE(regex::Pattern(R"(^\d+$)").contains("123\n"));
  EXPECT_FALSE(regex::Pattern(R"(^\d+$)", regex::Dollar::kTextEnd).contains("123\n"));
  EXPECT_TRUE(regex::Pattern(R"(^\d+$)", regex::Dollar::kTextEnd).contains("123"));
}

TEST(Regex, FindAllTakesMatchesLeftToRightWithoutOverlap) {
  const regex::Pattern digits(R"(\d{1,3}(?:[,.]\d{3})+|\d+)");
  std::vector<std::string> found;
  for (const auto& m : digits.find_all("3 12,000 a 45.6")) found.emplace_back(m.text());
  EXPECT_EQ(found, (std::vector<std::string>{"3", "12,000", "45", "6"}));

  // An empty match advances one character, never inside a multi-byte one.
  const auto empties = regex::Pattern("x*").find_all("가x");
  ASSERT_EQ(empties.size(), 3u);
  EXPECT_EQ(empties[1].text(), "x");
  EXPECT_TRUE(regex::Pattern("a").find_all("").empty());
}

TEST(Regex, FullMatchCoversTheWholeSubject) {
  const regex::Pattern p(R"([-+]?[0-9]+|0x[0-9a-fA-F]+)");
  EXPECT_TRUE(p.full_match("0x1F"));  // the second alternative, after the first matched "0"
  EXPECT_TRUE(p.full_match("-12"));
  EXPECT_FALSE(p.full_match("12a"));
  EXPECT_FALSE(p.full_match(""));
}

TEST(Regex, InvalidUtf8AndRunawaySearchesAreNoMatch) {
  const regex::Pattern word(R"(\w+)");
  const std::string bad = "\xFF\xFE" "abc";
  const auto m = word.find(bad);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "abc");

  // Nested quantifiers on a line that almost matches: the match limit ends the search.
  const regex::Pattern runaway(R"(^(a+)+$)");
  EXPECT_FALSE(runaway.contains(std::string(40, 'a') + "!"));
  EXPECT_TRUE(runaway.contains(std::string(40, 'a')));
}

TEST(RegexDeathTest, PatternThatDoesNotCompileStopsTheProgram) {
  EXPECT_DEATH(regex::Pattern("(unclosed").contains("x"), "regex");
}

}  // namespace
}  // namespace velmora
