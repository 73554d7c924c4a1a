// The date of a document: the patterns a date is printed in (Korean, compact, two-digit year,
// month first, month names, boxed under 년 월 일) and the line it is read from.
#include "extract/values.hpp"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "extract/values_parts.hpp"
#include "util/ascii.hpp"
#include "util/regex.hpp"
#include "util/time.hpp"

namespace velmora::extract {

namespace detail {

const regex::Pattern kDateFull(R"((20\d{2})\s*[.\-/년]\s*(\d{1,2})\s*[.\-/월]\s*(\d{1,2}))");
// English month names: "Sep 10, 2025", "September 10, 2025", "10 Sep 2025". A reading of a photo
// may lose the blanks: "17Sep 202310:31" is the 17th with the time glued to the year.
const regex::Pattern kDateMonthName(
    R"((?i)(?:^|[^a-z])(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s*(\d{1,2})(?:st|nd|rd|th)?,?\s*(20\d{2})(?=\d{1,2}:\d{2}(?!\d)|(?!\d)))");
const regex::Pattern kDateDayMonthName(
    R"((?i)(?:^|[^\d])(\d{1,2})\s*(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?,?\s*(20\d{2})(?=\d{1,2}:\d{2}(?!\d)|(?!\d)))");

}  // namespace detail

namespace {

using detail::kDateDayMonthName;
using detail::kDateFull;
using detail::kDateMonthName;

constexpr std::uint64_t kFirstYear = 2000;

const regex::Pattern kDateCompact(R"((?:^|[^\d])(20\d{2})(\d{2})(\d{2})(?:\d{0,6})(?:[^\d]|$))");
// A two-digit year; the time may follow the day without a blank ("25/09/0219:04").
const regex::Pattern kDateShortYear(
    R"((?:^|[^\d])(\d{2})\s*[./\-]\s*(\d{1,2})\s*[./\-]\s*(\d{1,2})(?:[^\d]|$|(?=\d{1,2}:\d{2}(?!\d))))");
// A date as American slips print it, month first: "12/24/2025" (a first number above 12 is a day).
const regex::Pattern kDateMonthFirst(R"((?:^|[^\d])(\d{1,2})/(\d{1,2})/(20\d{2})(?:[^\d]|$))");
const regex::Pattern kDateMonthDay(R"((\d{1,2})\s*월\s*(\d{1,2})\s*일)");
// A date in boxes under 년 월 일: the year, month and day side by side.
const regex::Pattern kDateBoxed(R"(^\s*(20\d{2})\s+(\d{1,2})\s+(\d{1,2})(?:\s|$))");
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

constexpr std::array<std::string_view, 9> kDateKeywords = {"거래일", "승인일", "판매일", "결제일", "발행일",
                                                           "작성일", "일자",   "날짜",   "일시"};

// ASCII decimal digits only; anything else (full-width digits from OCR included) cannot be read.
std::optional<std::uint64_t> read_unsigned(std::optional<std::string_view> s) {
  if (!s || s->empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
  return v;
}

int local_year(const timeutil::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

struct Ymd {
  std::uint64_t year = 0;
  std::uint64_t month = 0;
  std::uint64_t day = 0;
};

std::optional<std::string> valid_date(const Ymd& d, std::uint64_t max_year) {
  if (d.day < 1 || d.day > 31 || d.month < 1 || d.month > 12) return std::nullopt;
  if (d.year < kFirstYear || d.year > max_year) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// The date of one line, by the four patterns in order.
std::optional<std::string> date_in_line(std::string_view line, std::uint64_t this_year) {
  const std::uint64_t max_year = this_year + 1;
  const auto g = [](const regex::Match& m, std::size_t n) { return read_unsigned(m.group(n)).value_or(0); };
  if (const auto m = kDateFull.find(line)) {
    if (auto d = valid_date({g(*m, 1), g(*m, 2), g(*m, 3)}, max_year)) return d;
  }
  for (const regex::Match& m : kDateCompact.find_all(line)) {
    if (auto d = valid_date({g(m, 1), g(m, 2), g(m, 3)}, max_year)) return d;
  }
  for (const regex::Match& m : kDateShortYear.find_all(line)) {
    const std::uint64_t year = kFirstYear + g(m, 1);
    if (auto d = valid_date({year, g(m, 2), g(m, 3)}, max_year)) return d;
  }
  if (const auto m = kDateMonthFirst.find(line)) {
    const std::uint64_t a = g(*m, 1);
    const std::uint64_t b = g(*m, 2);
    if (auto d = valid_date({g(*m, 3), a <= 12 ? a : b, a <= 12 ? b : a}, max_year)) return d;
  }
  if (const auto m = kDateMonthDay.find(line)) {
    if (auto d = valid_date({this_year, g(*m, 1), g(*m, 2)}, max_year)) return d;
  }
  const auto month_of = [](std::string_view name) -> std::uint64_t {
    const std::string lower = text::ascii_lower(name);
    const auto at = std::find(kMonthNames.begin(), kMonthNames.end(), lower);
    return at == kMonthNames.end() ? 0 : static_cast<std::uint64_t>(at - kMonthNames.begin() + 1);
  };
  if (const auto m = kDateMonthName.find(line)) {
    if (auto d = valid_date({g(*m, 3), month_of(m->group(1).value_or("")), g(*m, 2)}, max_year)) return d;
  }
  if (const auto m = kDateDayMonthName.find(line)) {
    if (auto d = valid_date({g(*m, 3), month_of(m->group(2).value_or("")), g(*m, 1)}, max_year)) return d;
  }
  return std::nullopt;
}

// The line without the original date of a corrected invoice ("당초 작성일자 2025-08-01"): the
// label and its first date go, so that the issue date printed on the same line is read.
std::string without_original_date(std::string_view line) {
  constexpr std::string_view kOriginal = "당초";
  std::string out(line);
  for (std::size_t at = out.find(kOriginal); at != std::string::npos; at = out.find(kOriginal, at)) {
    const std::string_view rest = std::string_view(out).substr(at);
    std::optional<regex::Match> m = kDateFull.find(rest);
    const auto compact = kDateCompact.find(rest);
    if (!m || (compact && compact->start() < m->start())) m = compact;
    if (!m) {
      at += kOriginal.size();
      continue;
    }
    out.erase(at, m->end());
  }
  return out;
}

bool boxed_date_heading(std::string_view line) { return strip_spaces(line).find("년월일") != std::string::npos; }

}  // namespace

DocDate find_doc_date(std::span<const std::string> lines, const timeutil::Clock& clock) {
  const auto this_year = static_cast<std::uint64_t>(std::max(local_year(clock), 0));
  std::vector<bool> keyword_line(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!contains_any(strip_spaces(lines[i]), kDateKeywords)) continue;
    keyword_line[i] = true;
    if (auto d = date_in_line(without_original_date(lines[i]), this_year)) return {std::move(*d), i};
  }
  // A keyword line that gave nothing would give nothing again.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (keyword_line[i]) continue;
    if (auto d = date_in_line(without_original_date(lines[i]), this_year)) return {std::move(*d), i};
    if (i > 0 && boxed_date_heading(lines[i - 1])) {
      if (const auto m = kDateBoxed.find(lines[i])) {
        const auto g = [&](std::size_t n) { return read_unsigned(m->group(n)).value_or(0); };
        if (auto d = valid_date({g(1), g(2), g(3)}, this_year + 1)) return {std::move(*d), i};
      }
    }
  }
  return {};
}

}  // namespace velmora::extract
