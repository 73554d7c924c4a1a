/*
 * Turns typed cells into plain text, date text and amounts. cell_text picks the conversion by the
 * type the cell holds; cell_date_text and cell_string work on its result, while cell_amount looks
 * at the cell itself. Values with no text form give an empty string rather than an error, and a
 * missing amount gives nullopt. No state is kept between calls.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sheet/sheet.hpp"
#include "util/text.hpp"

namespace velmora::sheet {

namespace {

// Clamps first, because casting a double outside the integer's range is undefined behaviour.
std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  // As a double this literal is 2^63, one more than the largest int64, so the test has to include
  // equality.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Whole values print without a fraction, 1500.0 as "1500", and the fixed format keeps exponents
// out of the others. NaN prints as "0" and infinities as the int64 limits.
std::string float_text(double value) {
  if (std::isnan(value) || value == std::trunc(value)) return std::to_string(saturating_int64(value));
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string{};
}

// Days since 1970-01-01 to a civil date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01, so a leap day falls at the end of its year. For day 0, z is 719468,
  // era 4, yoe 369 and doy 306, which gives 1 January 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2 ? 1 : 0;
}

}  // namespace

std::string serial_date_text(const DateTimeSerial& serial) {
  // Serials of the 1904 system start 1462 days later.
  double s = serial.serial + (serial.date1904 ? 1462 : 0);
  // Counting from 1899-12-30 fits only serials from 60 up; smaller ones are a day short. Serial 1
  // becomes 2, which is 1900-01-01.
  if (s < 60) s += 1;
  // Rounding to milliseconds before the floor lets 45291.9999999999 count as 45292, 2024-01-01,
  // and not the day before.
  const double ms = std::round(s * 86'400'000.0);
  // Years 1 to 9999 only; anything past that (or not a number) has no date text.
  if (!std::isfinite(ms) || std::fabs(ms) > 3.2e14) return {};
  const auto days = static_cast<std::int64_t>(std::floor(ms / 86'400'000.0));
  constexpr std::int64_t kEpochTo1970 = 25569;  // 1899-12-30 to 1970-01-01
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days - kEpochTo1970, y, m, d);
  if (y < 1 || y > 9999) return {};
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string cell_text(const Cell& cell) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return float_text(v); }
    std::string operator()(const std::string& v) const { return std::string(text::trim(v)); }
    std::string operator()(bool v) const { return v ? "Y" : "N"; }
    std::string operator()(const DateTimeSerial& v) const { return serial_date_text(v); }
    // Keeps the date part: "2024-03-05T10:00:00" gives "2024-03-05".
    std::string operator()(const IsoDateTime& v) const { return v.text.substr(0, 10); }
    std::string operator()(const IsoDuration&) const { return {}; }
    std::string operator()(const CellError&) const { return {}; }
  };
  return std::visit(Visitor{}, cell);
}

// Everything but ASCII digits separates runs: "2024.3.5" gives 2024, 3 and 5. A run too large for
// 32 bits is left out whole.
std::vector<std::uint32_t> digit_runs(std::string_view text) {
  std::vector<std::uint32_t> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        fits = false;
        value = 0;  // keep scanning the run without overflowing
      }
    }
    if (fits) runs.push_back(static_cast<std::uint32_t>(value));
  }
  return runs;
}

std::string date_text_of(std::string_view text) {
  const auto runs = digit_runs(text);
  // "2024/3/5" becomes "2024-03-05", while "20240305" is a single run and comes back unchanged.
  if (runs.size() >= 3 && runs[0] > 1900 && runs[1] >= 1 && runs[1] <= 12 && runs[2] >= 1 && runs[2] <= 31) {
    return fmt::format("{:04}-{:02}-{:02}", runs[0], runs[1], runs[2]);
  }
  return std::string(text);
}

std::string cell_date_text(const Cell& cell) { return date_text_of(cell_text(cell)); }

// Removes white space inside the text too, so "A B" becomes "AB"; bytes that do not decode are
// kept.
std::string cell_string(const Cell& cell) {
  const std::string t = cell_text(cell);
  std::string out;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(t, pos);
    if (cp && text::is_white_space(*cp)) continue;
    out.append(t, start, pos - start);
  }
  return out;
}

// nullopt means the column was not found or the row is too short; an empty cell that exists is
// returned as a cell.
std::optional<Cell> row_cell_text(const std::vector<Cell>& row, bool found, std::size_t index) {
  if (!found || index >= row.size()) return std::nullopt;
  return row[index];
}

// Text keeps only digits, '-' and '.', so "1,234" gives 1234. The whole remainder must parse:
// "12-3" stops at the '-' and gives nullopt, as do booleans, dates and errors.
std::optional<double> cell_amount(const Cell& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(&cell)) return *f;
  const auto* s = std::get_if<std::string>(&cell);
  if (s == nullptr) return std::nullopt;
  std::string kept;
  for (char ch : *s) {
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '.') kept += ch;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
  if (kept.empty() || ec != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
  return value;
}

}  // namespace velmora::sheet
