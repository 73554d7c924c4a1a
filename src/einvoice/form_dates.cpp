// The dates of the tax-invoice form: the issue date by its label (never the original date of a
// corrected invoice), read right of it as printed and as a real calendar day.
#include "einvoice/form_parts.hpp"

#include <chrono>

#include <fmt/format.h>

#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

using namespace detail;

constexpr std::size_t kShortDateDigits = 6;  // YYMMDD

}  // namespace

namespace detail {

// The date printed right of its label: cells up to the next label, a cell of 년/월/일 marks aside
// ("2025년 09월 18일" is a date, not the end of one).
std::string date_right_of(const FormRow& row, float x) {
  std::string out;
  for (const FormCell& c : row) {
    if (c.x1 < x) continue;
    std::string rest = c.text;
    for (const std::string_view mark : {"년", "월", "일"}) rest = text::replace_all(rest, mark, " ");
    if (has_hangul(rest)) break;
    out += c.text + " ";
  }
  return out;
}

// "YYYY-MM-DD" of a real day: the normalised text when it is one, else the first three runs of
// digits of the printed text ("2025년 9월 18일", "2025. 9. 18."); empty otherwise.
std::string calendar_date(const std::string& normalised, std::string_view printed) {
  const auto real = [](unsigned y, unsigned m, unsigned d) {
    return y >= 1900 && y <= 2999 && std::chrono::year_month_day(std::chrono::year(static_cast<int>(y)),
                                                                  std::chrono::month(m), std::chrono::day(d)).ok();
  };
  unsigned y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(normalised.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) == 3 && normalised.size() == 10 &&
      real(y, m, d)) {
    return normalised;
  }
  const std::string digits = text::digits_only(printed);
  if (digits.size() == kShortDateDigits && printed.find_first_of("-./") == std::string_view::npos) {  // "240105"
    const auto two = [&](std::size_t at) { return static_cast<unsigned>((digits[at] - '0') * 10 + (digits[at + 1] - '0')); };
    if (real(2000 + two(0), two(2), two(4))) return fmt::format("{:04}-{:02}-{:02}", 2000 + two(0), two(2), two(4));
  }
  std::vector<unsigned> runs;
  std::size_t i = 0;
  while (i < printed.size() && runs.size() < 3) {
    if (printed[i] < '0' || printed[i] > '9') {
      ++i;
      continue;
    }
    unsigned v = 0;
    std::size_t n = 0;
    for (; i < printed.size() && printed[i] >= '0' && printed[i] <= '9'; ++i, ++n) v = v * 10 + static_cast<unsigned>(printed[i] - '0');
    if (n > 4) return {};
    runs.push_back(v);
  }
  if (runs.size() == 3 && runs[0] < 100) runs[0] += 2000;  // "24.01.05"
  if (runs.size() == 3 && real(runs[0], runs[1], runs[2])) return fmt::format("{:04}-{:02}-{:02}", runs[0], runs[1], runs[2]);
  return {};
}

// The issue date's label: 작성일자 that is not the original date's (당초 작성일자) of a corrected
// invoice, wherever the two stand on a row.
std::optional<LabelSpan> issue_date_label(std::span<const FormRow> rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    float from = 0.0f;
    while (auto span = find_label_span(rows[r], "작성일자", from)) {
      span->row = r;
      const auto original = find_label_span(rows[r], "당초작성일자", from);
      if (!original || original->x_end != span->x_end) return span;
      const float next = span->x_end + kFromSlack;
      if (!(next > from)) break;
      from = next;
    }
  }
  return std::nullopt;
}

}  // namespace detail

std::string normalize_date_text(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const std::string digits = text::digits_only(trimmed);
  if (digits.size() >= 8 && trimmed.find_first_of("-./") == std::string_view::npos) {
    return fmt::format("{}-{}-{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2));
  }
  return sheet::cell_date_text(sheet::Cell(std::string(trimmed)));
}

}  // namespace velmora::einvoice
