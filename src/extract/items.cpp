#include "extract/items.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "extract/field_tables.hpp"
#include "extract/values.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

namespace {

// An item row read below kUnreadRow needs a name of kLeastUnsureName letters to count.
constexpr float kUnreadRow = 0.5f;
constexpr std::size_t kLeastUnsureName = 3;

// What a column of an item table holds, by its heading.
enum class Column { Name, Spec, Quantity, Price, Amount, Tax, Note, Lead, Other };

struct Heading {
  Column kind = Column::Other;
  float x1 = 0, x2 = 0;
  float centre() const { return (x1 + x2) / 2; }
};

// Headings as printed (blanks removed), the longer first where one holds another.
constexpr std::array<std::pair<std::string_view, Column>, 33> kHeadingWords = {{
    {"UnitPrice", Column::Price}, {"상품명", Column::Name},   {"품목", Column::Name},      {"품명", Column::Name},
    {"메뉴", Column::Name},       {"내역", Column::Name},     {"항목", Column::Name},      {"Description", Column::Name},
    {"Item", Column::Name},       {"ITEM", Column::Name},     {"Menu", Column::Name},      {"규격", Column::Spec},
    {"단위", Column::Spec},       {"Unit", Column::Spec},     {"수량", Column::Quantity},  {"Qty", Column::Quantity},
    {"QTY", Column::Quantity},    {"단가", Column::Price},    {"Price", Column::Price},    {"공급가액", Column::Amount},
    {"금액", Column::Amount},     {"Amount", Column::Amount}, {"AMOUNT", Column::Amount},  {"세액", Column::Tax},
    {"부가세", Column::Tax},      {"비고", Column::Note},     {"월", Column::Lead},        {"일", Column::Lead},
    {"No.", Column::Lead},        {"No", Column::Lead},       {"NO", Column::Lead},        {"번호", Column::Lead},
    {"순번", Column::Lead},
}};

// A name a row of numbers is read under when its name stands on the row above.
constexpr std::string_view kNameStandIn = "품목";

// Marks a price and a count are multiplied with ("5,000 x 2").
constexpr std::array<std::string_view, 6> kTimesMarks = {"x", "X", "×", "*", "@", "＊"};

Column column_of(std::string_view word) {
  for (const auto& [w, kind] : kHeadingWords) {
    if (word == w) return kind;
  }
  // "품명 및 규격": one column of names.
  for (const auto& [w, kind] : kHeadingWords) {
    if (kind == Column::Name && word.find(w) != std::string_view::npos) return Column::Name;
  }
  return Column::Other;
}

// The words of a heading cell as the columns they head; "품명 및 규격" is one.
std::vector<Heading> headings_of(const Cell& cell) {
  std::vector<Heading> out;
  if (strip_spaces(cell.text).find("및") != std::string::npos) {
    out.push_back({column_of(strip_spaces(cell.text)), cell.x1, cell.x2});
    return out;
  }
  for (const Cell& w : word_cells(cell)) {
    const Column kind = column_of(w.text);
    // Letters run together that head columns each ("월 일" read as "월일"): one column a letter.
    std::vector<std::string_view> letters;
    for (std::size_t pos = 0; pos < w.text.size();) {
      const std::size_t start = pos;
      text::next_code_point(w.text, pos);
      letters.push_back(std::string_view(w.text).substr(start, pos - start));
    }
    if (kind == Column::Other && letters.size() > 1 &&
        std::all_of(letters.begin(), letters.end(), [](std::string_view l) { return column_of(l) != Column::Other; })) {
      const float step = (w.x2 - w.x1) / static_cast<float>(letters.size());
      for (std::size_t i = 0; i < letters.size(); ++i) {
        out.push_back({column_of(letters[i]), w.x1 + step * static_cast<float>(i), w.x1 + step * static_cast<float>(i + 1)});
      }
      continue;
    }
    out.push_back({kind, w.x1, w.x2});
  }
  return out;
}

struct ItemLine {
  std::string text;
  std::vector<Cell> cells;
  float confidence = 1.0f;  // of its rows, the least
  // A name row ending in a number, joined to the row of its numbers: the name as printed, and the
  // numbers' row alone.
  std::string name_row{};
  std::string numbers_row{};
};

// The whole text as a number of ASCII digits (and one point), or none.
std::optional<double> decimal_of(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int> integer_of(std::string_view s) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_times_mark(std::string_view token) {
  return std::find(kTimesMarks.begin(), kTimesMarks.end(), token) != kTimesMarks.end();
}

// A number of an item line, a minus before it allowed (a return's line).
std::optional<double> signed_number(std::string_view token) {
  bool negative = false;
  for (const std::string_view sign : {"-", "\u2212", "\u25B3"}) {
    if (token.starts_with(sign)) {
      token.remove_prefix(sign.size());
      negative = true;
      break;
    }
  }
  if (const auto a = parse_whole_amount(token)) return negative ? -static_cast<double>(*a) : static_cast<double>(*a);
  if (is_quantity_token(token)) {
    std::size_t end = 0;
    while (end < token.size() && ((token[end] >= '0' && token[end] <= '9') || token[end] == '.')) ++end;
    const auto v = decimal_of(token.substr(0, end));
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
  }
  // A quantity grouped in thousands ("2,000") or with a fraction ("42.351").
  std::string plain;
  for (const char c : token) {
    if (c != ',') plain += c;
  }
  if (!plain.empty() && plain.find_first_not_of("0123456789.") == std::string::npos && plain.front() != '.' &&
      std::count(plain.begin(), plain.end(), '.') <= 1) {
    const auto v = decimal_of(plain);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
  }
  return std::nullopt;
}

bool is_number_token(std::string_view token) { return signed_number(token).has_value(); }

// A count as printed: commas group thousands, a point is the decimal point ("2,000", "42.351 L").
std::optional<double> count_value(std::string_view token) {
  const bool negative = token.starts_with('-');
  if (negative) token.remove_prefix(1);
  std::string plain;
  std::size_t end = 0;
  for (; end < token.size(); ++end) {
    const char c = token[end];
    if (c >= '0' && c <= '9') {
      plain += c;
    } else if (c == '.' && !plain.empty() && plain.find('.') == std::string::npos) {
      plain += c;
    } else if (c != ',') {
      break;
    }
  }
  // A unit may follow ("3개", "42.351L"), a rate may not ("10%").
  const std::string_view unit = token.substr(end);
  if (plain.empty() || plain.back() == '.' || (!unit.empty() && (!text::has_alphabetic(unit) || has_ascii_digit(unit)))) {
    return std::nullopt;
  }
  const auto v = decimal_of(plain);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

// A row of numbers only (a price, a count, an amount), times marks between them allowed.
bool numbers_only(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  if (tokens.empty()) return false;
  bool number = false;
  for (const std::string_view t : tokens) {
    if (is_times_mark(t)) continue;
    if (!is_number_token(t)) return false;
    number = true;
  }
  return number;
}

// A row that names an item whose numbers stand on the next row: letters, and no number at its end
// ("우유 1L", "생수 2L", "두부 300g" end in a size, which is part of the name).
bool names_an_item(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  return !tokens.empty() && text::has_alphabetic(text) && !is_number_token(tokens.back()) && !is_summary_line(text);
}

// A row of an item's price, count and amount that bear each other out (the count times the price
// is the amount), in any order: a row above it with letters names that item, whatever it ends in
// ("삼겹살 600g" whose g was read as an 8).
bool consistent_numbers(std::string_view text) {
  std::vector<double> v;
  for (const std::string_view t : text::split_white_space(text)) {
    if (is_times_mark(t)) continue;
    const auto n = signed_number(t);
    if (!n) return false;
    v.push_back(*n);
  }
  if (v.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (v[i] != 0 && v[i] == v[(i + 1) % 3] * v[(i + 2) % 3]) return true;
  }
  return false;
}

// A row of letters that ends in one number, no more: a name with its size ("삼겹살 6008"), not an
// item row of its own ("비빔면 12,000 1 12,000").
bool one_number_ends(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  return tokens.size() >= 2 && is_number_token(tokens.back()) && !is_number_token(tokens[tokens.size() - 2]) &&
         text::has_alphabetic(text);
}

bool is_header(std::string_view line) {
  const std::string c = strip_spaces(line);
  return contains_any(c, kItemHeaderNames) && contains_any(c, kItemHeaderNumbers);
}

// The lines as items are read from them: a name row and the row of its numbers are one line, and so
// is a heading printed over two rows (the name column's heading above those of the numbers).
std::vector<ItemLine> item_lines_of(const std::vector<Row>& rows) {
  std::vector<ItemLine> out;
  for (std::size_t i = 0; i < rows.size();) {
    const std::string_view t = text::trim(rows[i].text);
    if (i + 1 < rows.size()) {
      const std::string_view next = text::trim(rows[i + 1].text);
      const std::string ct = strip_spaces(t);
      const std::string cn = strip_spaces(next);
      const bool split_header = contains_any(ct, kItemHeaderNames) && !contains_any(ct, kItemHeaderNumbers) &&
                                !has_ascii_digit(ct) && contains_any(cn, kItemHeaderNumbers) &&
                                !contains_any(cn, kItemHeaderNames) && !has_ascii_digit(cn) && !is_summary_line(next);
      const bool ends_in_number = !names_an_item(t) && one_number_ends(t) && !is_summary_line(t) &&
                                  !is_header(t) && consistent_numbers(next);
      if (split_header || ((names_an_item(t) || ends_in_number) && numbers_only(next))) {
        ItemLine line{std::string(t) + " " + std::string(next), rows[i].cells,
                      std::fmin(rows[i].confidence, rows[i + 1].confidence)};
        line.cells.insert(line.cells.end(), rows[i + 1].cells.begin(), rows[i + 1].cells.end());
        if (!split_header && ends_in_number) line.name_row = std::string(t), line.numbers_row = std::string(next);
        out.push_back(std::move(line));
        i += 2;
        continue;
      }
    }
    out.push_back({std::string(t), rows[i].cells, rows[i].confidence});
    ++i;
  }
  return out;
}

// The columns of a heading line, left to right.
std::vector<Heading> table_columns(const ItemLine& header) {
  std::vector<Heading> out;
  for (const Cell& c : header.cells) {
    for (const Heading& h : headings_of(c)) out.push_back(h);
  }
  std::stable_sort(out.begin(), out.end(), [](const Heading& a, const Heading& b) { return a.x1 < b.x1; });
  return out;
}

struct Table {
  std::vector<Heading> columns;
  std::size_t lead = 0;  // row-number and date columns before the name
  bool tax = false;      // a tax column after the amount
  bool note = false;
  std::vector<Column> numbers;  // quantity, price, amount and tax columns in order
};

Table table_of(const ItemLine& header) {
  Table t;
  t.columns = table_columns(header);
  bool name = false;
  for (const Heading& h : t.columns) {
    if (h.kind == Column::Name) name = true;
    if (h.kind == Column::Lead && !name) ++t.lead;
    if (h.kind == Column::Note) t.note = true;
    if (h.kind == Column::Quantity || h.kind == Column::Price || h.kind == Column::Amount || h.kind == Column::Tax) {
      t.numbers.push_back(h.kind);
    }
  }
  // The tax after the amount ("공급가액 세액", "금액 부가세"); a tax column elsewhere is no such column.
  t.tax = t.numbers.size() >= 2 && t.numbers.back() == Column::Tax && t.numbers[t.numbers.size() - 2] == Column::Amount;
  if (!name) t.columns.clear();
  return t;
}

Column nearest_column(const Table& t, const Cell& c) {
  Column best = Column::Other;
  float distance = 2.0f;
  const float centre = (c.x1 + c.x2) / 2;
  for (const Heading& h : t.columns) {
    if (std::fabs(h.centre() - centre) < distance) distance = std::fabs(h.centre() - centre), best = h.kind;
  }
  return best;
}

// The line without what the table's columns say is no part of an item: the row number or date
// before the name, a size or unit column's text after it, remarks after the numbers.
std::string table_line(const Table& t, const ItemLine& line) {
  std::string text;
  if (!t.columns.empty() && !line.cells.empty()) {
    bool name = false;
    for (const Cell& c : line.cells) {
      const bool number = numbers_only(c.text);
      if (!number && name) {
        const Column k = nearest_column(t, c);
        if (k == Column::Spec || k == Column::Note || k == Column::Lead) continue;
      }
      if (!number) name = true;
      if (!text.empty()) text += ' ';
      text += c.text;
    }
  } else {
    text = line.text;
  }
  auto tokens = text::split_white_space(text);
  std::size_t first = 0;
  while (first < t.lead && first + 1 < tokens.size() && tokens[first].size() <= 4 &&
         tokens[first].find_first_not_of("0123456789") == std::string_view::npos) {
    ++first;
  }
  std::size_t last = tokens.size();
  if (t.note) {
    // Remarks after the numbers ("-45,000 반품", "2차 납품").
    std::size_t end = tokens.size();
    while (end > first && !is_number_token(tokens[end - 1])) --end;
    if (end > first && end < tokens.size()) last = end;
  }
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (!out.empty()) out += ' ';
    out += tokens[i];
  }
  return out;
}

// The line read by the heading's number columns when it ends in exactly one number for each.
std::optional<records::LineItem> item_by_columns(const Table& t, std::string_view line) {
  if (t.numbers.empty() || std::find(t.numbers.begin(), t.numbers.end(), Column::Amount) == t.numbers.end()) {
    return std::nullopt;
  }
  const auto tokens = text::split_white_space(line);
  if (tokens.size() <= t.numbers.size()) return std::nullopt;
  const std::size_t first = tokens.size() - t.numbers.size();
  if (first > 0 && is_number_token(tokens[first - 1])) return std::nullopt;
  records::LineItem item;
  for (std::size_t i = 0; i < t.numbers.size(); ++i) {
    const auto v = t.numbers[i] == Column::Quantity ? count_value(tokens[first + i]) : signed_number(tokens[first + i]);
    if (!v) return std::nullopt;
    switch (t.numbers[i]) {
      case Column::Quantity: item.quantity = *v; break;
      case Column::Price: item.unit_price = static_cast<std::int64_t>(std::llround(*v)); break;
      case Column::Amount: item.amount = static_cast<std::int64_t>(std::llround(*v)); break;
      default: break;
    }
  }
  if (!item.amount) return std::nullopt;
  if (!item.unit_price && item.quantity && *item.quantity >= 1 && std::trunc(*item.quantity) == *item.quantity) {
    const auto n = static_cast<std::int64_t>(*item.quantity);
    if (*item.amount % n == 0) item.unit_price = *item.amount / n;
  }
  std::string name;
  for (std::size_t i = 0; i < first; ++i) {
    if (!name.empty()) name += ' ';
    name += tokens[i];
  }
  item.name = clean_item_name(name);
  if (!text::has_alphabetic(item.name)) return std::nullopt;
  return item;
}

// The line without its last number when at least two numbers end it.
std::string without_last_number(std::string_view line) {
  const auto tokens = text::split_white_space(line);
  if (tokens.size() < 3 || !is_number_token(tokens.back()) || !is_number_token(tokens[tokens.size() - 2])) {
    return std::string(line);
  }
  const std::string_view last = tokens.back();
  return std::string(text::trim(line.substr(0, static_cast<std::size_t>(last.data() - line.data()))));
}

// An item line whose numbers may carry a minus (a return, a corrected invoice's line): read
// without the signs, then its quantity and amount negative.
std::optional<records::LineItem> parse_signed_item(std::string_view line, bool tax_column) {
  std::string unsigned_line;
  bool negative = false;
  for (const std::string_view token : text::split_white_space(line)) {
    std::string_view t = token;
    for (const std::string_view sign : {"-", "\u2212", "\u25B3"}) {
      if (t.size() > sign.size() && t.starts_with(sign) && t[sign.size()] >= '0' && t[sign.size()] <= '9') {
        t.remove_prefix(sign.size());
        negative = true;
      }
    }
    if (!unsigned_line.empty()) unsigned_line += ' ';
    unsigned_line += t;
  }
  auto item = parse_line_item(tax_column ? without_last_number(unsigned_line) : negative ? unsigned_line : std::string(line));
  if (item && negative) {
    if (item->amount) item->amount = -*item->amount;
    if (item->quantity) item->quantity = -*item->quantity;
  }
  return item;
}

// A row whose label the recogniser did not read is no item: a summary line whose label came out as
// ideographs or a stray syllable ("四 제 26,000" for "합 계 26,000") would add the total to itself.
// An ideograph is never right on a Korean receipt; a name of one or two characters is read only
// when its row was read with some confidence.
bool unread_label(std::string_view name, float confidence) {
  std::size_t letters = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) continue;
    if (text::is_cjk_ideograph(*cp)) return true;
    if (text::is_alphabetic(*cp)) ++letters;
  }
  return letters == 0 || (confidence < kUnreadRow && letters < kLeastUnsureName);
}

// A subtotal inside a list (at a page's foot, after a group): it sums lines, it does not end them.
bool is_subtotal(std::string_view line) { return strip_spaces(line).find("소계") != std::string::npos; }

// The row number a line starts with, when a name follows it ("23 차단기 30A 2P 3 9,340 28,020").
std::optional<int> leading_number(std::string_view line) {
  const auto tokens = text::split_white_space(line);
  if (tokens.size() < 3 || tokens[0].size() > 4 || tokens[0].find_first_not_of("0123456789") != std::string_view::npos ||
      is_times_mark(tokens[1]) || is_number_token(tokens[1])) {
    return std::nullopt;
  }
  return integer_of(tokens[0]);
}

// The lines without the numbers they are counted by: a first number that goes up by one from a
// line to the next is a row number, no count (a page that goes on a table without its heading).
std::vector<ItemLine> without_row_numbers(std::vector<ItemLine> lines) {
  std::vector<std::optional<int>> lead;
  lead.reserve(lines.size());
  for (const ItemLine& l : lines) lead.push_back(leading_number(l.text));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lead[i]) continue;
    const bool after = i > 0 && lead[i - 1] && *lead[i - 1] + 1 == *lead[i];
    const bool before = i + 1 < lines.size() && lead[i + 1] && *lead[i] + 1 == *lead[i + 1];
    if (!after && !before) continue;
    const auto tokens = text::split_white_space(lines[i].text);
    lines[i].text = std::string(text::trim(std::string_view(lines[i].text).substr(
        static_cast<std::size_t>(tokens[1].data() - lines[i].text.data()))));
    if (!lines[i].cells.empty() && strip_spaces(lines[i].cells.front().text) == tokens[0]) {
      lines[i].cells.erase(lines[i].cells.begin());
    }
  }
  return lines;
}

// The line without the month and day before its name ("02 18 스테이플러 3 …", "2 18 …"): the
// document's own, or any day of the year where the table heads day columns (a picture's date may
// be misread, a line may be dated another day).
std::string without_date_columns(std::string line, std::string_view doc_date, bool day_columns) {
  const auto month = doc_date.size() == 10 ? integer_of(doc_date.substr(5, 2)) : std::nullopt;
  const auto day = doc_date.size() == 10 ? integer_of(doc_date.substr(8, 2)) : std::nullopt;
  const auto tokens = text::split_white_space(line);
  const auto small = [](std::string_view t) {
    return !t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (tokens.size() < 4 || !small(tokens[0]) || !small(tokens[1]) || is_number_token(tokens[2])) return line;
  const auto m = integer_of(tokens[0]);
  const auto d = integer_of(tokens[1]);
  const bool documents = month && day && m == month && d == day;
  const bool any_day = day_columns && m >= 1 && m <= 12 && d >= 1 && d <= 31;
  if (!documents && !any_day) return line;
  return std::string(text::trim(std::string_view(line).substr(static_cast<std::size_t>(tokens[2].data() - line.data()))));
}

}  // namespace

bool carried_forward(std::string_view name) { return strip_spaces(name).find("이월") != std::string::npos; }

// A filling station's slip: the fuel (유종), the litres (주유량) and their sum (주유금액) on labelled
// rows, as one item.
std::optional<records::LineItem> fuel_item(const std::vector<Row>& rows) {
  const auto value_after = [&](std::string_view label) -> std::optional<std::string> {
    for (const Row& row : rows) {
      const std::string_view t = text::trim(row.text);
      const std::string c = strip_spaces(t);
      if (!c.starts_with(label)) continue;
      std::string rest = c.substr(label.size());
      while (rest.starts_with(":")) rest.erase(0, 1);
      if (!rest.empty()) return rest;
    }
    return std::nullopt;
  };
  const auto fuel = value_after("유종");
  const auto litres = value_after("주유량");
  const auto sum = value_after("주유금액");
  if (!fuel || !litres || !sum || has_ascii_digit(*fuel)) return std::nullopt;
  const auto quantity = count_value(*litres);
  const auto amount = parse_amount_digits(*sum);
  if (!quantity || !amount) return std::nullopt;
  records::LineItem item;
  item.name = *fuel;
  item.quantity = *quantity;
  item.amount = *amount;
  if (const auto price = value_after("단가")) {
    const std::string digits = digits_only(price->substr(0, price->find_first_not_of("0123456789,")));
    if (!digits.empty()) item.unit_price = parse_amount_digits(digits);
  }
  return item;
}

std::vector<records::LineItem> find_items(const std::vector<Row>& rows, std::string_view doc_date) {
  if (auto fuel = fuel_item(rows)) return {std::move(*fuel)};
  std::vector<ItemLine> lines = item_lines_of(rows);
  auto header = std::find_if(lines.begin(), lines.end(), [](const ItemLine& line) { return is_header(line.text); });
  const Table table = header != lines.end() ? table_of(*header) : Table{};
  if (table.lead == 0) {
    const auto at = header - lines.begin();
    lines = without_row_numbers(std::move(lines));
    header = lines.begin() + at;
  }
  std::vector<records::LineItem> items;
  const bool day_columns = header != lines.end() && contains(strip_spaces(header->text), "월일");
  const auto add_item = [&](const ItemLine& line) {
    const std::string text = without_date_columns(table_line(table, line), doc_date, day_columns);
    if (is_address_line(text)) return;
    std::optional<records::LineItem> item;
    if (!line.name_row.empty()) {
      // The numbers read on their own row, under a stand-in name, and the name row is the name.
      const std::string numbers = std::string(kNameStandIn) + " " + line.numbers_row;
      item = item_by_columns(table, numbers);
      if (!item) item = parse_signed_item(numbers, table.tax);
      if (item) item->name = clean_item_name(line.name_row);
    } else {
      item = item_by_columns(table, text);
      if (!item) item = parse_signed_item(text, table.tax);
    }
    if (item && !unread_label(item->name, line.confidence)) items.push_back(std::move(*item));
  };
  if (header != lines.end()) {
    for (auto it = header + 1; it != lines.end(); ++it) {
      // A discount among the items is one of them, taken off their sum.
      if (auto discount = parse_discount_line(it->text)) {
        items.push_back(std::move(*discount));
        continue;
      }
      if (is_summary_line(it->text)) {
        if (is_subtotal(it->text)) continue;
        break;
      }
      add_item(*it);
    }
  } else {
    for (const ItemLine& line : lines) {
      if (auto discount = parse_discount_line(line.text)) {
        items.push_back(std::move(*discount));
        continue;
      }
      if (is_summary_line(line.text)) continue;
      add_item(line);
    }
  }
  return items;
}

}  // namespace velmora::extract::detail
