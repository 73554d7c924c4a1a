// The values under a heading row of the tax-invoice form: the amounts under their headings or beside
// their labels, and the item lines by the columns of their headings.
#include "einvoice/form_parts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

using namespace detail;

constexpr float kBandTop = 0.002f;      // the value band under a heading row
constexpr float kBandBottom = 0.035f;
constexpr std::array<std::string_view, 3> kAmountHeadings = {"합계금액", "공급가액", "세액"};
constexpr std::array<std::string_view, 3> kMinusSigns = {"-", "\u2212", "\u25B3"};
// Item columns that hold words.
constexpr std::array<std::string_view, 3> kWordColumns = {"품목", "규격", "비고"};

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

}  // namespace

namespace detail {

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

}  // namespace detail

}  // namespace velmora::einvoice
