/*
 * Checks that a CSV field is put in quotes just where its content calls for it, with quotes inside
 * it doubled.
 */
#include "util/csv.hpp"

#include <gtest/gtest.h>

namespace velmora::csv {
namespace {

TEST(CsvQuote, QuotesOnlyCommaQuoteAndLineFeed) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plain", "정문", "정문"},
      {"empty", "", ""},
      {"comma", "매장, 1층", "\"매장, 1층\""},
      {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return alone", "a\rb", "a\rb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A field needing no quotes comes back unchanged, even the empty one.
    EXPECT_EQ(csv_quote(c.text), c.expected);
  }
}

}  // namespace
}  // namespace velmora::csv
