/*
 * Runs a list of cell texts through parse_cell_number and compares each answer with the expected
 * number, or with nullopt where the text must stay text.
 */
#include "table/cell_number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::table {
namespace {

TEST(ParseCellNumber, ReadsPlainNumbersAndLeavesEverythingElseText) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  // Limits sit in pairs: 18 digits are read and 19 refused, "0" and "0.5" are read but "0123" is
  // refused, and "1,234,567.5" passes where "12,3456" does not.
  const Case cases[] = {
      {"1,234원", 1234},
      {" 42 ", 42},
      {"0.5", 0.5},
      {"0", 0},
      {"-12.25", -12.25},
      {"1,234,567.5", 1234567.5},
      {",123", 123},
      {"7원원 ", 7},
      {"123456789012345678", 123456789012345678.0},
      {"0123", std::nullopt},
      {"010-1234-5678", std::nullopt},
      {"-0.5", std::nullopt},
      {"1,23", std::nullopt},
      {"12,3456", std::nullopt},
      {"2024-01-15", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e5", std::nullopt},
      {"+5", std::nullopt},
      {"5-", std::nullopt},
      {"1234567890123456789", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"원", std::nullopt},
      {"12 34", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cell_number(c.text), c.expected);
  }
}

}  // namespace
}  // namespace velmora::table
