#pragma once
// What the field-reading tests share: the clock they read dates by and a page of plain text rows.
#include <initializer_list>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "support/fixed_clock.hpp"

namespace velmora::extract {
// In the unnamed namespace of the tests themselves: wrapped_lines_test.cpp has a rows_of of its own,
// and in a unity unit an overload in a nearer namespace would hide these.
namespace {

using records::ExtractedFields;
using records::OcrLine;
using Strings = std::vector<std::string>;

// Noon of 2025-06-15, local time.
inline testing::FixedClock mid_june_2025() { return testing::FixedClock(testing::local_noon(2025, 6, 15)); }

// One line per row, from the top; `conf` for every line.
inline std::vector<OcrLine> rows_of(std::initializer_list<const char*> texts, float conf = 0.95f) {
  std::vector<OcrLine> lines;
  float y = 0.05f;
  for (const char* t : texts) {
    lines.push_back({t, conf, 0.1f, y, 0.9f, y + 0.03f});
    y += 0.05f;
  }
  return lines;
}

}  // namespace
}  // namespace velmora::extract
