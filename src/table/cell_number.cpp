/*
 * Turns a table cell's text into a double or nothing: blanks and a trailing 원 come off, digits,
 * separators and signs are screened, and what passes goes to from_chars without its commas.
 */
#include "table/cell_number.hpp"

#include <charconv>
#include <string>

#include "util/text.hpp"

namespace velmora::table {

namespace {

constexpr std::string_view kWon = "원";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every comma-separated piece after the first, before the decimal point, has exactly 3 characters.
bool thousands_groups_ok(std::string_view s) {
  const std::string_view whole = s.substr(0, s.find('.'));
  std::size_t start = whole.find(',');
  while (start != std::string_view::npos) {
    const std::size_t next = whole.find(',', start + 1);
    const std::size_t end = next == std::string_view::npos ? whole.size() : next;
    // In "1,234" the comma is at 1 and the end at 5, so 5 - 1 - 1 = 3 passes; "1,23" gives 2 and
    // fails.
    if (end - start - 1 != 3) return false;
    start = next;
  }
  return true;
}

}  // namespace

std::optional<double> parse_cell_number(std::string_view text) {
  std::string_view s = text::trim(text);
  while (s.ends_with(kWon)) s.remove_suffix(kWon.size());
  s = text::trim(s);
  if (s.empty() || s.size() > 18) return std::nullopt;

  std::string digits;
  for (char c : s) {
    if (is_digit(c)) digits += c;
  }
  // "0123" is refused here, while "0.5", whose digits are "05", passes by its "0." start.
  if (digits.size() >= 2 && digits.front() == '0' && !s.starts_with("0.")) return std::nullopt;
  if (s.find(',') != std::string_view::npos && !thousands_groups_ok(s)) return std::nullopt;

  int points = 0;
  std::string plain;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') ++points;
    if (c == '-' && i != 0) return std::nullopt;
    if (!is_digit(c) && c != '-' && c != ',' && c != '.') return std::nullopt;
    if (c != ',') plain += c;
  }
  // A lone "-" or "." gets this far without digits; "2024.1.5" has two points.
  if (digits.empty() || points > 1) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // from_chars may stop early, so the whole text must be used up.
  if (ec != std::errc{} || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

}  // namespace velmora::table
