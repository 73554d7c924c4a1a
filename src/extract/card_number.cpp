// The card number of a card slip, whole or masked ("5123-45**-****-1234"), from a row that names it
// or the row under its label; every mark a slip masks digits with reads as "*".
#include <algorithm>

#include <fmt/format.h>

#include "extract/field_tables.hpp"
#include "extract/fields.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

const regex::Pattern kCardNumber(
    R"((?i)(?:^|[^0-9*])([0-9]{4})[- ]?([0-9*x]{2,4})[- ]?([0-9*x]{4})[- ]?([0-9*x]{3,4})(?:[^0-9*]|$))");

namespace {

using detail::contains;
using detail::kMaskMarks;

std::string mask_row(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(s, pos);
    if (cp && std::find(kMaskMarks.begin(), kMaskMarks.end(), *cp) != kMaskMarks.end()) {
      out += '*';
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

std::string pad_stars(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), '*');
  return s;
}

// The card number read from the runs of digits and stars after the row's last colon.
std::optional<std::string> card_number_from_groups(std::string_view masked) {
  std::size_t cut = 0;
  for (const std::string_view colon : {std::string_view(":"), std::string_view("：")}) {
    const std::size_t at = masked.rfind(colon);
    if (at != std::string_view::npos) cut = std::max(cut, at + colon.size());
  }
  const std::string_view rest = masked.substr(cut);
  std::vector<std::string> runs;
  bool in_run = false;
  for (const char c : rest) {
    const bool member = (c >= '0' && c <= '9') || c == '*';
    if (member && !in_run) runs.emplace_back();
    if (member && c != '*') runs.back() += c;
    in_run = member;
  }
  if (runs.size() < 2) return std::nullopt;
  const std::string& first = runs.front();
  const std::string& last = runs.back();
  if (first.size() < 4 || first.size() > 6 || last.size() < 3 || last.size() > 4) return std::nullopt;
  std::string second;
  if (first.size() == 4) {
    const std::string& two = runs[1];
    second = runs.size() >= 3 && !two.empty() && two.size() <= 4 ? pad_stars(two, 4) : "**";
  } else {
    second = pad_stars(first.substr(4), 4);
  }
  return fmt::format("{}-{}-****-{}", first.substr(0, 4), second, pad_stars(last, 4));
}

// A match inside a longer run of digits and hyphens (a tax invoice's approval number,
// "20250918-10000387-12345678") is no card number: a card has at most 16 digits.
bool part_of_longer_number(std::string_view row, const regex::Match& match) {
  const auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '*'; };
  std::size_t from = static_cast<std::size_t>(match.group(1)->data() - row.data());
  while (from > 0 && in_run(row[from - 1])) --from;
  std::size_t to = from;
  while (to < row.size() && in_run(row[to])) ++to;
  const auto digits = std::count_if(row.begin() + static_cast<std::ptrdiff_t>(from), row.begin() + static_cast<std::ptrdiff_t>(to),
                                    [](char c) { return (c >= '0' && c <= '9') || c == '*'; });
  return digits > 16;
}

}  // namespace

std::string find_card_number(std::span<const std::string> rows) {
  std::vector<std::string> masked;
  masked.reserve(rows.size());
  for (const std::string& row : rows) masked.push_back(mask_row(row));
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const std::string& m = masked[i];
    const bool previous_label = i > 0 && contains(masked[i - 1], "카드번호");
    const bool labelled = contains(m, "카드") || contains(m, "번호") || previous_label;
    if (const auto match = kCardNumber.find(m); match && !part_of_longer_number(m, *match)) {
      std::string number = fmt::format("{}-{}-{}-{}", *match->group(1), *match->group(2), *match->group(3), *match->group(4));
      if (contains(number, "*") || labelled) {
        return number;
      }
      continue;
    }
    if (labelled && (contains(m, "카드번호") || previous_label || contains(m, "*"))) {
      if (auto number = card_number_from_groups(m)) {
        return std::move(*number);
      }
    }
  }

  return {};
}

}  // namespace velmora::extract
