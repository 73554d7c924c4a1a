// The tax-invoice form reader: rows from line boxes, then every field from the position of its
// printed label.
#include "einvoice/form.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "sheet/sheet.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

constexpr float kRowGap = 0.004f;       // cells closer than this in yc share a row
constexpr float kRowShare = 0.4f;       // × line height: a scan's row drifts by less
constexpr float kFromSlack = 0.0001f;   // cells may start this much before from_x
constexpr float kWordGap = 0.006f;      // a wider gap between cells of a row reads as a blank
constexpr float kBandTop = 0.002f;      // the value band under a heading row
constexpr float kBandBottom = 0.035f;
constexpr float kTotalSlack = 0.06f;    // how far beside the total label its value may sit
constexpr float kNameAbove = 0.005f;    // rows counted as a party's trade-name row
constexpr float kNameBelow = 0.01f;
constexpr float kNameLeftGap = 0.002f;
constexpr float kNameRightSlack = 0.001f;
constexpr float kItemsFloor = 0.996f;
constexpr float kMiddle = 0.5f;

constexpr std::array<std::string_view, 5> kTradeNameLabels = {"상호", "상혼", "상흐", "상오", "삼호"};
constexpr std::array<std::string_view, 4> kDateHeadings = {"작성일자", "공급가액", "세액", "수정사유"};
constexpr std::array<std::string_view, 9> kItemHeadings = {"월",   "일",   "품목",     "규격", "수량",
                                                           "단가", "공급가액", "세액", "비고"};
constexpr std::array<std::string_view, 3> kAmountHeadings = {"합계금액", "공급가액", "세액"};
constexpr std::size_t kDateDigits = 8;
constexpr std::size_t kShortDateDigits = 6;  // YYMMDD
constexpr std::array<std::string_view, 3> kMinusSigns = {"-", "\u2212", "\u25B3"};
// Item columns that hold words.
constexpr std::array<std::string_view, 3> kWordColumns = {"품목", "규격", "비고"};

const regex::Pattern kBizNo(R"((\d{3})[^\d]?(\d{2})[^\d]?(\d{5}))");

// Floats in their total order (negative NaN first, positive NaN last), as a signed key.
std::int32_t total_key(float v) {
  auto bits = std::bit_cast<std::int32_t>(v);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

bool on_left(float x) { return x < kMiddle; }

bool on_side(float x, FormSide side) {
  if (side == FormSide::kEither) return true;
  return on_left(x) == (side == FormSide::kLeft);
}

float centre(const FormCell& c) { return (c.x1 + c.x2) / 2; }

bool has_hangul(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && text::is_hangul_syllable(*cp)) return true;
  }
  return false;
}

std::vector<FormRow> group_rows(std::vector<FormCell> cells) {
  std::stable_sort(cells.begin(), cells.end(), [](const FormCell& a, const FormCell& b) {
    const auto ya = total_key(a.yc);
    const auto yb = total_key(b.yc);
    return ya != yb ? ya < yb : total_key(a.x1) < total_key(b.x1);
  });
  std::vector<FormRow> rows;
  for (FormCell& c : cells) {
    // A scan's rows drift by a fraction of a line: within the gap, or within a third of the lower
    // of the two lines' heights.
    const float gap = rows.empty() ? kRowGap : std::max(kRowGap, kRowShare * std::min(c.h, rows.back().front().h));
    if (!rows.empty() && std::abs(c.yc - rows.back().front().yc) < gap) {
      rows.back().push_back(std::move(c));
    } else {
      rows.push_back(FormRow{std::move(c)});
    }
  }
  for (FormRow& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const FormCell& a, const FormCell& b) { return total_key(a.x1) < total_key(b.x1); });
  }
  return rows;
}

float row_y(const FormRow& row) { return row.front().yc; }

// The label's characters (no White_Space), each as its UTF-8 bytes.
std::vector<std::string_view> visible_chars(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(s, pos);
    if (pos == start) break;
    if (cp && text::is_white_space(*cp)) continue;
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

// A heading found in its row, with its span.
struct Heading {
  std::string_view label;
  float centre = 0.0f;
  float x_start = 0.0f, x_end = 0.0f;
};

template <std::size_t N>
std::vector<Heading> header_list(const FormRow& row, const std::array<std::string_view, N>& labels) {
  std::vector<Heading> out;
  for (const std::string_view label : labels) {
    if (const auto span = find_label_span(row, label, 0.0f)) {
      out.push_back({label, (span->x_start + span->x_end) / 2, span->x_start, span->x_end});
    }
  }
  return out;
}

// The heading nearest the cell's centre; the earlier heading wins a tie.
std::optional<std::string_view> nearest_heading(const std::vector<Heading>& headings, const FormCell& cell) {
  std::optional<std::string_view> best;
  float best_distance = 0.0f;
  const float c = centre(cell);
  for (const Heading& h : headings) {
    const float d = std::abs(c - h.centre);
    if (!best || d < best_distance) {
      best = h.label;
      best_distance = d;
    }
  }
  return best;
}

// Whether a text holds a word: two letters in a row ("토너", "20kg", "EA"); a count with its unit
// ("2개") holds none.
bool holds_word(std::string_view s) {
  std::size_t run = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    text::next_code_point(s, pos);
    run = text::has_alphabetic(s.substr(start, pos - start)) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

// The column of an item cell: among the columns that hold its kind of text (a word goes to 품목,
// 규격 or 비고, a number never to 품목), the heading whose span it overlaps most, else the nearest. A
// short name in a wide 품목 column is never taken for the narrow day column beside it.
std::optional<std::string_view> column_heading(const std::vector<Heading>& headings, const FormCell& cell) {
  const bool digits = std::any_of(cell.text.begin(), cell.text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool word = holds_word(cell.text) || (!digits && text::has_alphabetic(cell.text));
  std::vector<Heading> fitting;
  for (const Heading& h : headings) {
    const bool for_words = std::find(kWordColumns.begin(), kWordColumns.end(), h.label) != kWordColumns.end();
    if ((word && !for_words) || (digits && !word && h.label == "품목")) continue;
    fitting.push_back(h);
  }
  if (fitting.empty()) fitting = headings;
  std::optional<std::string_view> best;
  float best_overlap = 0.0f;
  for (const Heading& h : fitting) {
    const float overlap = std::min(cell.x2, h.x_end) - std::max(cell.x1, h.x_start);
    if (overlap > best_overlap) {
      best = h.label;
      best_overlap = overlap;
    }
  }
  return best ? best : nearest_heading(fitting, cell);
}

// Cells of every row whose own yc lies in (y + 0.002, y + 0.035], in reading order.
std::vector<const FormCell*> band_below(std::span<const FormRow> rows, float y) {
  std::vector<const FormCell*> out;
  for (const FormRow& row : rows) {
    for (const FormCell& c : row) {
      if (c.yc > y + kBandTop && c.yc <= y + kBandBottom) out.push_back(&c);
    }
  }
  return out;
}

// The one cell under a heading that holds its value: the cell nearest the heading's centre, with
// the cells of its row that touch it (a value the recogniser cut in two). Other cells of the band
// (a stray mark, a neighbour's digits) are left out.
std::vector<const FormCell*> value_cell(const std::vector<const FormCell*>& cells, float heading_centre) {
  const auto nearest = std::min_element(cells.begin(), cells.end(), [&](const FormCell* a, const FormCell* b) {
    return std::abs(centre(*a) - heading_centre) < std::abs(centre(*b) - heading_centre);
  });
  if (nearest == cells.end()) return {};
  std::vector<const FormCell*> row;
  for (const FormCell* c : cells) {
    if (std::abs(c->yc - (*nearest)->yc) < kRowGap) row.push_back(c);
  }
  std::stable_sort(row.begin(), row.end(),
                   [](const FormCell* a, const FormCell* b) { return total_key(a->x1) < total_key(b->x1); });
  const auto at = static_cast<std::size_t>(std::find(row.begin(), row.end(), *nearest) - row.begin());
  std::size_t first = at;
  std::size_t last = at;
  while (first > 0 && row[first]->x1 - row[first - 1]->x2 <= kWordGap) --first;
  while (last + 1 < row.size() && row[last + 1]->x1 - row[last]->x2 <= kWordGap) ++last;
  return {row.begin() + static_cast<std::ptrdiff_t>(first), row.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

float heading_centre(const std::vector<Heading>& headings, std::string_view label) {
  const auto it = std::find_if(headings.begin(), headings.end(), [&](const Heading& h) { return h.label == label; });
  return it == headings.end() ? 0.0f : it->centre;
}

std::string joined_text(const std::vector<const FormCell*>& cells) {
  std::string out;
  for (const FormCell* c : cells) out += c->text;
  return out;
}

// The ASCII digits of the texts as one signed number; a minus sign just before the first digit
// (blanks aside) makes it negative. None without digits or beyond 64 bits.
std::optional<std::int64_t> read_amount(std::string_view texts) {
  const std::string compact = text::strip_spaces(texts);
  const std::size_t first = compact.find_first_of("0123456789");
  if (first == std::string::npos) return std::nullopt;
  const std::string_view before = std::string_view(compact).substr(0, first);
  const bool negative = std::any_of(kMinusSigns.begin(), kMinusSigns.end(),
                                    [&](std::string_view sign) { return before.ends_with(sign); });
  const auto magnitude = text::parse_unsigned_decimal(text::digits_only(compact));
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (*magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax + 1) return std::nullopt;
  return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(*magnitude);
}

// The ASCII digits of the texts as a number; the first point between two digits is kept as the
// decimal point ("2.5" is 2.5, "2개" is 2), and a minus before the first digit makes it negative (a
// corrected invoice's returned count).
std::optional<double> read_quantity(std::string_view texts) {
  const std::string compact = text::strip_spaces(texts);
  const std::size_t first = compact.find_first_of("0123456789");
  const bool negative = first != std::string::npos &&
                        std::any_of(kMinusSigns.begin(), kMinusSigns.end(), [&](std::string_view sign) {
                          return std::string_view(compact).substr(0, first).ends_with(sign);
                        });
  std::string kept = negative ? "-" : "";
  bool point = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const char ch = texts[i];
    if (ch >= '0' && ch <= '9') {
      kept += ch;
    } else if (ch == '.' && !point && i > 0 && i + 1 < texts.size() && texts[i - 1] >= '0' &&
               texts[i - 1] <= '9' && texts[i + 1] >= '0' && texts[i + 1] <= '9') {
      kept += ch;
      point = true;
    }
  }
  if (kept.empty() || kept == "-") return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
  if (ec != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
  return value;
}

// A name that took in the month and day columns before it, as a recogniser reads a row's start as
// one line ("02 18 스테이플러", "5 17 _ 볼펜"): without them. A name of letters is kept whole.
std::string without_day_numbers(const std::string& name) {
  const auto tokens = text::split_white_space(name);
  std::size_t first = 0;
  std::size_t numbers = 0;
  while (first + 1 < tokens.size()) {
    const std::string_view t = tokens[first];
    const bool day = t.size() <= 2 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool mark = std::none_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c & 0x80) != 0 ||
                                                                           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    if (!(day && numbers < 2) && !(mark && numbers > 0)) break;
    numbers += day ? 1 : 0;
    ++first;
  }
  if (numbers == 0) return name;
  const std::string_view rest(tokens[first].data(), name.data() + name.size() - tokens[first].data());
  return text::has_alphabetic(rest) ? std::string(rest) : name;
}

// Whether the line's count times its price is its amount.
bool count_times_price(const records::LineItem& item) {
  return item.quantity && item.unit_price && item.amount &&
         std::llround(*item.quantity * static_cast<double>(*item.unit_price)) == *item.amount;
}

// The numbers after the name in the order of the number headings (수량 단가 공급가액, 세액 after
// them), when there are as many as headings and the count times the price makes the amount: a word
// processor's tab stops may set a row's numbers off the headings they belong to.
std::optional<records::LineItem> item_numbers_in_order(const std::vector<Heading>& headings, const FormRow& row,
                                                       const std::vector<const FormCell*>& name) {
  std::vector<std::string_view> order;
  for (const Heading& h : headings) {
    if (h.label == "수량" || h.label == "단가" || h.label == "공급가액" || h.label == "세액") order.push_back(h.label);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::string_view a, std::string_view b) {
    return heading_centre(headings, a) < heading_centre(headings, b);
  });
  const float after = name.empty() ? 0.0f : name.back()->x2;
  std::vector<const FormCell*> numbers;
  for (const FormCell& c : row) {
    if (c.x1 > after && !holds_word(c.text) && read_amount(c.text)) numbers.push_back(&c);
  }
  if (numbers.size() != order.size()) return std::nullopt;
  records::LineItem item;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == "수량") item.quantity = read_quantity(numbers[i]->text);
    if (order[i] == "단가") item.unit_price = read_amount(numbers[i]->text);
    if (order[i] == "공급가액") item.amount = read_amount(numbers[i]->text);
  }
  if (!count_times_price(item)) return std::nullopt;
  return item;
}

std::string cells_text(const std::vector<const FormCell*>& cells) {
  std::vector<FormCell> copies;
  copies.reserve(cells.size());
  for (const FormCell* c : cells) copies.push_back(*c);
  return group_rows_by_y(std::move(copies));
}

struct Party {
  std::string name;
  std::string biz_no;
};

std::optional<LabelSpan> trade_name_label(std::span<const FormRow> rows, FormSide side) {
  for (const std::string_view label : kTradeNameLabels) {
    if (auto span = find_label(rows, label, side)) return span;
  }
  return std::nullopt;
}

// One party's block: the registration number above its trade-name row and the name to the right
// of the trade-name label, up to the representative's label or the half's edge.
std::optional<Party> read_party(std::span<const FormRow> rows, FormSide side, float top) {
  const auto label = trade_name_label(rows, side);
  if (!label) return std::nullopt;
  const float label_y = row_y(rows[label->row]);
  Party party;

  // The number beside its own label first: a line above the block may hold other digits (a
  // corrected invoice's original approval number).
  std::vector<const FormCell*> beside;
  if (const auto reg = find_label(rows, "등록번호", side)) {
    const float y = row_y(rows[reg->row]);
    for (const FormCell& c : rows[reg->row]) {
      if (y > top && y <= label_y && c.x1 >= reg->x_end - kFromSlack && on_side(centre(c), side)) beside.push_back(&c);
    }
  }
  std::vector<const FormCell*> above;
  for (const FormRow& row : rows) {
    for (const FormCell& c : row) {
      if (c.yc > top && c.yc <= label_y && on_side(centre(c), side)) above.push_back(&c);
    }
  }
  for (const auto* cells : {&beside, &above}) {
    const std::string number_text = text::strip_spaces(cells_text(*cells));
    if (const auto m = kBizNo.find(number_text)) {
      party.biz_no = fmt::format("{}-{}-{}", *m->group(1), *m->group(2), *m->group(3));
      break;
    }
  }

  std::vector<std::size_t> name_rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float y = row_y(rows[i]);
    if (y >= label_y - kNameAbove && y <= label_y + kNameBelow) name_rows.push_back(i);
  }
  float bound = side == FormSide::kLeft ? kMiddle : 1.0f;
  for (const std::size_t i : name_rows) {
    const auto rep = find_label_span(rows[i], "성명", label->x_end);
    if (rep && on_side(rep->x_start, side)) {
      bound = rep->x_start;
      break;
    }
  }
  // A cell that runs on into the representative's label ("주식회사 가람종합상사 성명", read as one
  // run) gives the name before the label.
  std::vector<FormCell> cut;
  for (const std::size_t i : name_rows) {
    for (const FormCell& c : rows[i]) {
      const std::size_t at = c.text.find("성명");
      if (at == std::string::npos || text::trim(std::string_view(c.text).substr(0, at)).empty()) continue;
      if (c.x1 >= label->x_end + kNameLeftGap && c.x1 > label->x_start && on_side(c.x1, side)) {
        cut.push_back({std::string(text::trim(std::string_view(c.text).substr(0, at))), c.x1, c.x1, c.yc});
      }
    }
  }
  std::vector<const FormCell*> name_cells;
  for (const std::size_t i : name_rows) {
    for (const FormCell& c : rows[i]) {
      if (c.x1 >= label->x_end + kNameLeftGap && c.x2 <= bound + kNameRightSlack && on_side(centre(c), side) &&
          c.x1 > label->x_start) {
        name_cells.push_back(&c);
      }
    }
  }
  for (const FormCell& c : cut) name_cells.push_back(&c);
  party.name = cells_text(name_cells);
  return party;
}

// The texts of the cells right of `x` on the row, up to the next printed label (a cell with a
// Hangul syllable): the value a label carries on its own line.
std::string value_right_of(const FormRow& row, float x) {
  std::string out;
  for (const FormCell& c : row) {
    if (c.x1 < x) continue;
    if (has_hangul(c.text)) break;
    out += c.text;
  }
  return out;
}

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

// A label and its amount read as one cell ("공급가액 225,000").
std::optional<std::int64_t> amount_beside(const FormRow& row, std::string_view label) {
  for (const FormCell& c : row) {
    const std::string compact = text::strip_spaces(c.text);
    if (!compact.starts_with(label)) continue;
    const std::string_view rest = std::string_view(compact).substr(label.size());
    if (!rest.empty() && !has_hangul(rest)) return read_amount(rest);
  }
  return std::nullopt;
}

// The amounts under a heading row of their own ("합계금액 | 공급가액 | 세액" over a row of values),
// for forms that do not print them under the date; or beside their labels on that row ("공급가액
// 225,000 | 세액 22,500"), and then nothing under it counts (it may be the items' heading and rows).
void read_amount_headings(std::span<const FormRow> rows, records::ExtractedFields& f) {
  for (const FormRow& row : rows) {
    if (find_label_span(row, "품목", 0.0f) || !find_label_span(row, "공급가액", 0.0f) ||
        !find_label_span(row, "세액", 0.0f)) {
      continue;
    }
    f.supply_amount = amount_beside(row, "공급가액");
    f.vat_amount = amount_beside(row, "세액");
    if (f.supply_amount || f.vat_amount) return;
    const auto headings = header_list(row, kAmountHeadings);
    std::vector<const FormCell*> supply_cells, tax_cells;
    for (const FormCell* c : band_below(rows, row_y(row))) {
      const auto heading = nearest_heading(headings, *c);
      if (heading == "공급가액") supply_cells.push_back(c);
      if (heading == "세액") tax_cells.push_back(c);
    }
    f.supply_amount = read_amount(joined_text(value_cell(supply_cells, heading_centre(headings, "공급가액"))));
    f.vat_amount = read_amount(joined_text(value_cell(tax_cells, heading_centre(headings, "세액"))));
    return;
  }
}

}  // namespace

std::vector<FormRow> form_rows(std::span<const records::OcrLine> lines) {
  std::vector<FormCell> cells;
  cells.reserve(lines.size());
  for (const records::OcrLine& l : lines) cells.push_back({l.text, l.x1, l.x2, (l.y1 + l.y2) / 2, l.y2 - l.y1});
  return group_rows(std::move(cells));
}

std::string compact_form_text(std::span<const FormRow> rows) {
  std::string all;
  for (const FormRow& row : rows) {
    for (const FormCell& c : row) all += c.text;
  }
  return text::strip_spaces(all);
}

bool is_tax_invoice_form_text(std::string_view compact) {
  return compact.find("계산서") != std::string_view::npos && compact.find("승인번호") != std::string_view::npos &&
         compact.find("작성일자") != std::string_view::npos;
}

std::optional<LabelSpan> find_label_span(std::span<const FormCell> cells, std::string_view label, float from_x) {
  const std::vector<std::string_view> wanted = visible_chars(label);
  if (wanted.empty()) return std::nullopt;
  std::vector<std::pair<std::string_view, std::size_t>> chars;  // character, its cell
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].x1 + kFromSlack < from_x) continue;
    for (const std::string_view ch : visible_chars(cells[i].text)) chars.emplace_back(ch, i);
  }
  for (std::size_t start = 0; start + wanted.size() <= chars.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < wanted.size() && same; ++k) same = chars[start + k].first == wanted[k];
    if (same) {
      return LabelSpan{0, cells[chars[start].second].x1, cells[chars[start + wanted.size() - 1].second].x2};
    }
  }
  return std::nullopt;
}

std::optional<LabelSpan> find_label(std::span<const FormRow> rows, std::string_view label, FormSide side) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    float from = 0.0f;
    while (auto span = find_label_span(rows[r], label, from)) {
      span->row = r;
      if (on_side((span->x_start + span->x_end) / 2, side)) return span;
      const float next = span->x_end + kFromSlack;
      // A box whose right edge is not right of where the search began would be found forever.
      if (!(next > from)) break;
      from = next;
    }
  }
  return std::nullopt;
}

std::string group_rows_by_y(std::vector<FormCell> cells) {
  std::stable_sort(cells.begin(), cells.end(),
                   [](const FormCell& a, const FormCell& b) { return total_key(a.yc) < total_key(b.yc); });
  std::vector<FormRow> rows;
  for (FormCell& c : cells) {
    if (!rows.empty() && std::abs(c.yc - rows.back().front().yc) < kRowGap) {
      rows.back().push_back(std::move(c));
    } else {
      rows.push_back(FormRow{std::move(c)});
    }
  }
  std::string out;
  for (FormRow& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const FormCell& a, const FormCell& b) { return total_key(a.x1) < total_key(b.x1); });
    if (!out.empty()) out += ' ';
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0 && row[i].x1 - row[i - 1].x2 > kWordGap) out += ' ';
      out += row[i].text;
    }
  }
  return std::string(text::trim(out));
}

std::string normalize_date_text(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const std::string digits = text::digits_only(trimmed);
  if (digits.size() >= 8 && trimmed.find_first_of("-./") == std::string_view::npos) {
    return fmt::format("{}-{}-{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2));
  }
  return sheet::cell_date_text(sheet::Cell(std::string(trimmed)));
}

std::optional<records::ExtractedFields> read_tax_invoice_form(std::span<const records::OcrLine> lines) {
  const std::vector<FormRow> rows = form_rows(lines);
  const std::string compact = compact_form_text(rows);
  if (!is_tax_invoice_form_text(compact)) return std::nullopt;

  records::ExtractedFields f;
  f.doc_type = compact.find(records::doc_type::kTaxInvoice) != std::string::npos ? records::doc_type::kTaxInvoice : records::doc_type::kInvoice;

  float top = kRowGap;
  if (const auto approval = find_label(rows, "승인번호", FormSide::kEither)) {
    f.approval_no = text::digits_only(value_right_of(rows[approval->row], approval->x_end));
    top = row_y(rows[approval->row]) + kRowGap;
  }

  if (auto supplier = read_party(rows, FormSide::kLeft, top)) {
    f.vendor = std::move(supplier->name);
    f.biz_no = std::move(supplier->biz_no);
  }
  if (auto buyer = read_party(rows, FormSide::kRight, top)) {
    f.buyer_name = std::move(buyer->name);
    f.buyer_biz_no = std::move(buyer->biz_no);
  }

  if (const auto date = issue_date_label(rows)) {
    const FormRow& heading_row = rows[date->row];
    const auto headings = header_list(heading_row, kDateHeadings);
    std::vector<const FormCell*> date_cells, supply_cells, tax_cells;
    for (const FormCell* c : band_below(rows, row_y(heading_row))) {
      const auto heading = nearest_heading(headings, *c);
      if (heading == "작성일자") date_cells.push_back(c);
      if (heading == "공급가액") supply_cells.push_back(c);
      if (heading == "세액") tax_cells.push_back(c);
    }
    // The date printed after its label on the same line (the approval number's line), else under it.
    const std::string beside = date_right_of(heading_row, date->x_end);
    std::string date_text = text::digits_only(beside).size() >= kDateDigits - 2 ? beside : joined_text(date_cells);
    if (text::digits_only(date_text).size() >= kDateDigits) date_text = text::digits_only(date_text);
    // What does not read as a day of the calendar is no date: the general reading tries it then.
    f.doc_date = calendar_date(normalize_date_text(date_text), date_text);
    f.supply_amount = read_amount(joined_text(value_cell(supply_cells, heading_centre(headings, "공급가액"))));
    f.vat_amount = read_amount(joined_text(value_cell(tax_cells, heading_centre(headings, "세액"))));
  }
  if (!f.supply_amount && !f.vat_amount) read_amount_headings(rows, f);

  const auto total = find_label(rows, "합계금액", FormSide::kEither);
  if (total) {
    std::vector<const FormCell*> total_cells;
    for (const FormCell* c : band_below(rows, row_y(rows[total->row]))) {
      const float x = centre(*c);
      if (x > total->x_start - kTotalSlack && x < total->x_end + kTotalSlack) total_cells.push_back(c);
    }
    f.total_amount = read_amount(joined_text(value_cell(total_cells, (total->x_start + total->x_end) / 2)));
  }
  if (!f.total_amount && f.supply_amount && f.vat_amount) {
    std::int64_t sum = 0;
    // A sum beyond 64 bits is no total at all.
    if (!__builtin_add_overflow(*f.supply_amount, *f.vat_amount, &sum)) f.total_amount = sum;
  }

  const auto heading_row = std::find_if(rows.begin(), rows.end(), [](const FormRow& row) {
    return find_label_span(row, "품목", 0.0f) && find_label_span(row, "공급가액", 0.0f);
  });
  if (heading_row != rows.end()) {
    const auto headings = header_list(*heading_row, kItemHeadings);
    const bool day_columns = std::any_of(headings.begin(), headings.end(),
                                         [](const Heading& h) { return h.label == "월" || h.label == "일"; });
    const float first_y = row_y(*heading_row) + kRowGap;
    const float last_y = total ? row_y(rows[total->row]) - kRowGap : kItemsFloor;
    for (const FormRow& row : rows) {
      const float y = row_y(row);
      if (!(y > first_y && y < last_y)) continue;
      std::vector<const FormCell*> name, quantity, price, amount;
      for (const FormCell& c : row) {
        const auto heading = column_heading(headings, c);
        if (heading == "품목") name.push_back(&c);
        if (heading == "수량") quantity.push_back(&c);
        if (heading == "단가") price.push_back(&c);
        if (heading == "공급가액") amount.push_back(&c);
      }
      records::LineItem item;
      item.name = day_columns ? without_day_numbers(cells_text(name)) : cells_text(name);
      if (item.name.empty()) continue;
      item.quantity = read_quantity(joined_text(quantity));
      item.unit_price = read_amount(joined_text(price));
      item.amount = read_amount(joined_text(amount));
      if (!count_times_price(item)) {
        if (auto in_order = item_numbers_in_order(headings, row, name)) {
          item.quantity = in_order->quantity;
          item.unit_price = in_order->unit_price;
          item.amount = in_order->amount;
        }
      }
      f.items.push_back(std::move(item));
    }
  }
  return f;
}

}  // namespace velmora::einvoice
