// The tax-invoice form reader: rows from line boxes, then every field from the position of its
// printed label.
#include "einvoice/form.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "einvoice/form_parts.hpp"
#include "sheet/sheet.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

using namespace detail;

constexpr float kRowShare = 0.4f;       // × line height: a scan's row drifts by less
constexpr float kTotalSlack = 0.06f;    // how far beside the total label its value may sit
// Lower bound of the item rows when no total label was found.
constexpr float kItemsFloor = 0.996f;
// 수정사유 is never stored; as a heading it claims the cells beneath it, which would otherwise count
// as the nearest 세액 cells.
constexpr std::array<std::string_view, 4> kDateHeadings = {"작성일자", "공급가액", "세액", "수정사유"};
// 월, 일, 세액 and the other unstored columns are listed so that their cells are not taken for a
// stored column's.
constexpr std::array<std::string_view, 9> kItemHeadings = {"월",   "일",   "품목",     "규격", "수량",
                                                           "단가", "공급가액", "세액", "비고"};
constexpr std::size_t kDateDigits = 8;

std::vector<FormRow> group_rows(std::vector<FormCell> cells) {
  // Comparing keys instead of raw floats keeps the ordering valid for std::stable_sort even for a
  // NaN position.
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
    // Measured to the row's first cell, not the last one added, so small drifts cannot chain two
    // printed rows into one. Heights 0.020 and 0.015 give a gap of 0.4 × 0.015 = 0.006; an unknown
    // height of 0 leaves kRowGap.
    if (!rows.empty() && std::abs(c.yc - rows.back().front().yc) < gap) {
      rows.back().push_back(std::move(c));
    } else {
      rows.push_back(FormRow{std::move(c)});
    }
  }
  // Cells joined their row in order of yc, so left-to-right order has to be restored here; the
  // label search and value_right_of depend on it.
  for (FormRow& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const FormCell& a, const FormCell& b) { return total_key(a.x1) < total_key(b.x1); });
  }
  return rows;
}

// The label's characters (no White_Space), each as its UTF-8 bytes.
std::vector<std::string_view> visible_chars(std::string_view s) {
  // The pieces are views into `s`, which must outlive them.
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(s, pos);
    if (pos == start) break;
    // Bytes that do not decode are kept as a piece of their own, so they still break up a label
    // match.
    if (cp && text::is_white_space(*cp)) continue;
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

// The texts of the cells right of `x` on the row, up to the next printed label (a cell with a
// Hangul syllable): the value a label carries on its own line.
std::string value_right_of(const FormRow& row, float x) {
  std::string out;
  for (const FormCell& c : row) {
    // Called with a label's x_end, this also passes over the label's own cell, and Hangul left of
    // `x` does not end the value.
    if (c.x1 < x) continue;
    if (has_hangul(c.text)) break;
    out += c.text;
  }
  return out;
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

// Expects the output of compact_form_text: a heading printed as "승인 번호" matches only once its
// blank is gone.
bool is_tax_invoice_form_text(std::string_view compact) {
  return compact.find("계산서") != std::string_view::npos && compact.find("승인번호") != std::string_view::npos &&
         compact.find("작성일자") != std::string_view::npos;
}

// Flattens the cells into one run of characters, each tagged with its cell, and slides the label
// along it. "작성" at 0.10–0.14 followed by "일자" at 0.15–0.19 gives the span 0.10–0.19.
std::optional<LabelSpan> find_label_span(std::span<const FormCell> cells, std::string_view label, float from_x) {
  const std::vector<std::string_view> wanted = visible_chars(label);
  if (wanted.empty()) return std::nullopt;
  std::vector<std::pair<std::string_view, std::size_t>> chars;  // character, its cell
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].x1 + kFromSlack < from_x) continue;
    for (const std::string_view ch : visible_chars(cells[i].text)) chars.emplace_back(ch, i);
  }
  // Written as a sum because the sizes are unsigned: subtracting would wrap when the row is
  // shorter than the label.
  for (std::size_t start = 0; start + wanted.size() <= chars.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < wanted.size() && same; ++k) same = chars[start + k].first == wanted[k];
    if (same) {
      // The edges are those of whole cells, so a label read together with its value ends at the
      // value's right edge.
      return LabelSpan{0, cells[chars[start].second].x1, cells[chars[start + wanted.size() - 1].second].x2};
    }
  }
  return std::nullopt;
}

// A match on the wrong half does not end the row: the search resumes right of it, which is how a
// buyer's label is found after the supplier's identical one.
std::optional<LabelSpan> find_label(std::span<const FormRow> rows, std::string_view label, FormSide side) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    float from = 0.0f;
    while (auto span = find_label_span(rows[r], label, from)) {
      span->row = r;
      if (on_side((span->x_start + span->x_end) / 2, side)) return span;
      // Adding the slack cancels the one find_label_span allows, so the matched cell is not tried
      // again unless it has no width to speak of.
      const float next = span->x_end + kFromSlack;
      // A box whose right edge is not right of where the search began would be found forever.
      if (!(next > from)) break;
      from = next;
    }
  }
  return std::nullopt;
}

std::string group_rows_by_y(std::vector<FormCell> cells) {
  // Sorting by yc alone is enough, since each row is sorted by x1 below.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const FormCell& a, const FormCell& b) { return total_key(a.yc) < total_key(b.yc); });
  std::vector<FormRow> rows;
  for (FormCell& c : cells) {
    // Uses the fixed gap alone, without the share of line height that group_rows adds.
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
      // A word cut in two is rejoined: after a cell ending at 0.140, one starting at 0.143 follows
      // directly, while one at 0.150 gets a blank.
      if (i > 0 && row[i].x1 - row[i - 1].x2 > kWordGap) out += ' ';
      out += row[i].text;
    }
  }
  return std::string(text::trim(out));
}

// The order matters: the approval row sets where the parties are looked for, the amounts must be
// known before a total can be summed, and the total's row bounds the items. The cell pointers
// collected on the way point into `rows`, which therefore must not change.
std::optional<records::ExtractedFields> read_tax_invoice_form(std::span<const records::OcrLine> lines) {
  const std::vector<FormRow> rows = form_rows(lines);
  const std::string compact = compact_form_text(rows);
  if (!is_tax_invoice_form_text(compact)) return std::nullopt;

  records::ExtractedFields f;
  f.doc_type = compact.find(records::doc_type::kTaxInvoice) != std::string::npos ? records::doc_type::kTaxInvoice : records::doc_type::kInvoice;

  // Stays just under the page's upper edge when there is no approval label.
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
    // Each cell of the band goes to its nearest heading; those nearest to 수정사유 are dropped.
    for (const FormCell* c : band_below(rows, row_y(heading_row))) {
      const auto heading = nearest_heading(headings, *c);
      if (heading == "작성일자") date_cells.push_back(c);
      if (heading == "공급가액") supply_cells.push_back(c);
      if (heading == "세액") tax_cells.push_back(c);
    }
    // The date printed after its label on the same line (the approval number's line), else under it.
    const std::string beside = date_right_of(heading_row, date->x_end);
    // Six digits suffice beside the label, so "24.01.05" is accepted there; with fewer, the cells
    // under the heading are read instead.
    std::string date_text = text::digits_only(beside).size() >= kDateDigits - 2 ? beside : joined_text(date_cells);
    // "2024년 01월 05일" becomes "20240105". "2024. 1. 5" has six digits and keeps its separators,
    // without which month and day could not be told apart.
    if (text::digits_only(date_text).size() >= kDateDigits) date_text = text::digits_only(date_text);
    // What does not read as a day of the calendar is no date: the general reading tries it then.
    f.doc_date = calendar_date(normalize_date_text(date_text), date_text);
    f.supply_amount = read_amount(joined_text(value_cell(supply_cells, heading_centre(headings, "공급가액"))));
    f.vat_amount = read_amount(joined_text(value_cell(tax_cells, heading_centre(headings, "세액"))));
  }
  // Runs only when both are missing, because read_amount_headings assigns both fields and would
  // overwrite one already read.
  if (!f.supply_amount && !f.vat_amount) read_amount_headings(rows, f);

  const auto total = find_label(rows, "합계금액", FormSide::kEither);
  if (total) {
    std::vector<const FormCell*> total_cells;
    for (const FormCell* c : band_below(rows, row_y(rows[total->row]))) {
      const float x = centre(*c);
      // A label at 0.10–0.18 accepts cells centred between 0.04 and 0.24; value_cell then picks
      // the one nearest the label's centre.
      if (x > total->x_start - kTotalSlack && x < total->x_end + kTotalSlack) total_cells.push_back(c);
    }
    f.total_amount = read_amount(joined_text(value_cell(total_cells, (total->x_start + total->x_end) / 2)));
  }
  // A printed total takes precedence over the sum. Credit amounts add up with their signs: -1,000
  // and -100 give -1,100.
  if (!f.total_amount && f.supply_amount && f.vat_amount) {
    std::int64_t sum = 0;
    // A sum beyond 64 bits is no total at all.
    if (!__builtin_add_overflow(*f.supply_amount, *f.vat_amount, &sum)) f.total_amount = sum;
  }

  // Both labels are required because 공급가액 also stands in the date's heading row.
  const auto heading_row = std::find_if(rows.begin(), rows.end(), [](const FormRow& row) {
    return find_label_span(row, "품목", 0.0f) && find_label_span(row, "공급가액", 0.0f);
  });
  if (heading_row != rows.end()) {
    const auto headings = header_list(*heading_row, kItemHeadings);
    // Leading numbers are stripped from a name only when the form has day columns; elsewhere "02
    // 18" may belong to the name.
    const bool day_columns = std::any_of(headings.begin(), headings.end(),
                                         [](const Heading& h) { return h.label == "월" || h.label == "일"; });
    const float first_y = row_y(*heading_row) + kRowGap;
    // The total's own row is kept out by one row gap, so its figures are not read as an item.
    const float last_y = total ? row_y(rows[total->row]) - kRowGap : kItemsFloor;
    for (const FormRow& row : rows) {
      const float y = row_y(row);
      if (!(y > first_y && y < last_y)) continue;
      std::vector<const FormCell*> name, quantity, price, amount;
      for (const FormCell& c : row) {
        // Weighs the kind of text and the overlap, not just the distance as in the date band,
        // since item columns differ widely in width.
        const auto heading = column_heading(headings, c);
        if (heading == "품목") name.push_back(&c);
        if (heading == "수량") quantity.push_back(&c);
        if (heading == "단가") price.push_back(&c);
        if (heading == "공급가액") amount.push_back(&c);
      }
      records::LineItem item;
      item.name = day_columns ? without_day_numbers(cells_text(name)) : cells_text(name);
      // A row without a name gives no item, even when it holds numbers.
      if (item.name.empty()) continue;
      item.quantity = read_quantity(joined_text(quantity));
      item.unit_price = read_amount(joined_text(price));
      item.amount = read_amount(joined_text(amount));
      // A line such as 10 × 22,500 = 225,000 confirms the column reading. Otherwise, or when a
      // number is missing, the numbers are tried in heading order; that reading is returned only
      // if its own product holds, so a failed attempt leaves the column values as they were.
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
