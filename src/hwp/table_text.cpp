// Table chunk texts: a caption line "[표] {}", the header rows, a "---" separator and the body rows
// as "| {} |" lines of one place per column (rows where no cell starts are left out); tables without rows or columns, or of more than kMaxGridCells cells, as one
// "({}, {}) {}" line per cell. Parts that pass the limit repeat the leading lines and take at least
// one row each.
#include <fmt/format.h>

#include <algorithm>

#include "hwp/hwp.hpp"
#include "hwp/table_budget.hpp"
#include "util/text.hpp"

namespace velmora::hwp {
namespace {


// Carriage returns removed, line feeds as blanks, trimmed; '|' as "\|" when `escape_bars`.
std::string clean(std::string_view raw, bool escape_bars) {
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += ' ';
    } else if (c == '|' && escape_bars) {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return std::string(text::trim(out));
}

std::string cell_text(const HwpCell& cell) {
  std::string out = clean(cell.text, true);
  if (cell.row_span > 1 || cell.column_span > 1) {
    if (!out.empty()) out += ' ';
    out += fmt::format("[병합 {}×{}]", cell.row_span, cell.column_span);
  }
  return out;
}

std::string row_line(const std::vector<std::string>& texts) {
  return fmt::format("| {} |", fmt::join(texts, " | "));
}

// The leading lines, then as many body lines per part as fit in `limit` (one at least).
std::vector<std::string> split(const std::vector<std::string>& leading, const std::vector<std::string>& body,
                               std::uint64_t limit) {
  std::string head;
  TokenCount head_count;
  for (const std::string& line : leading) {
    if (!head.empty()) head += '\n';
    head += line;
    head_count += count_tokens(line);
  }
  std::vector<std::string> parts;
  std::string part = head;
  TokenCount part_count = head_count;
  bool has_rows = false;
  for (const std::string& line : body) {
    const TokenCount line_count = count_tokens(line);
    if (has_rows && (part_count + line_count).total() > limit) {
      parts.push_back(std::move(part));
      part = head;
      part_count = head_count;
      has_rows = false;
    }
    if (!part.empty()) part += '\n';
    part += line;
    part_count += line_count;
    has_rows = true;
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::vector<std::string> caption_lines(const HwpTable& table) {
  if (!table.caption) return {};
  std::string caption = clean(*table.caption, false);
  if (caption.empty()) return {};
  return {fmt::format("[표] {}", caption)};
}

std::vector<std::string> cell_list(const HwpTable& table, std::uint64_t limit) {
  std::vector<std::string> lines;
  lines.reserve(table.cells.size());
  for (const HwpCell& cell : table.cells) {
    lines.push_back(fmt::format("({}, {}) {}", cell.row, cell.column, clean(cell.text, false)));
  }
  return split(caption_lines(table), lines, limit);
}

}  // namespace

namespace detail {

std::vector<std::string> table_texts(const HwpTable& table, std::uint64_t limit, std::uint64_t& separator_budget) {
  // The grid as far as its cells reach: a table that declares far more rows or columns than its
  // cells fill must not turn a few bytes of input into a separator of 65535 columns or thousands
  // of empty rows. Real tables cover every position, so this is their declared size.
  std::uint64_t columns = 0;
  std::uint64_t used_rows = 0;
  for (const HwpCell& cell : table.cells) {
    columns = std::max<std::uint64_t>(columns, std::uint64_t{cell.column} + cell.column_span);
    used_rows = std::max<std::uint64_t>(used_rows, std::uint64_t{cell.row} + 1);
  }
  columns = std::min<std::uint64_t>(columns, table.columns);
  used_rows = std::min<std::uint64_t>(used_rows, table.rows);
  const std::uint64_t grid = std::uint64_t{table.rows} * table.columns;
  if (grid == 0 || grid > kMaxGridCells || columns == 0 || columns > separator_budget) return cell_list(table, limit);

  std::vector<std::vector<const HwpCell*>> rows(used_rows);
  for (const HwpCell& cell : table.cells) {
    if (cell.row < rows.size() && cell.column < table.columns) rows[cell.row].push_back(&cell);
  }
  // Every line has a place per column, the separator included: a few wide cells over many rows
  // must not fill the budget's worth of blank places either.
  const std::uint64_t lines = 1 + static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return !r.empty(); }));
  if (columns * lines > separator_budget) return cell_list(table, limit);
  separator_budget -= columns * lines;
  std::size_t header_rows = 0;
  while (header_rows < rows.size() && !rows[header_rows].empty() &&
         std::all_of(rows[header_rows].begin(), rows[header_rows].end(), [](const HwpCell* c) { return c->header; })) {
    ++header_rows;
  }
  header_rows = std::min(std::max<std::size_t>(header_rows, 1), rows.size());

  // A place for every column: a cell stands in the column it starts in, and a place a merged cell
  // covers from above or from the left stays blank, so every line is as wide as the separator.
  const auto line_of = [columns](std::vector<const HwpCell*>& cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const HwpCell* a, const HwpCell* b) { return a->column < b->column; });
    std::vector<std::string> texts(columns);
    std::vector<bool> taken(columns, false);
    for (const HwpCell* cell : cells) {
      if (cell->column >= columns || taken[cell->column]) continue;
      taken[cell->column] = true;
      texts[cell->column] = cell_text(*cell);
    }
    return row_line(texts);
  };
  std::vector<std::string> leading = caption_lines(table);
  for (std::size_t r = 0; r < header_rows; ++r) leading.push_back(line_of(rows[r]));
  leading.push_back(row_line(std::vector<std::string>(columns, "---")));
  std::vector<std::string> body;
  for (std::size_t r = header_rows; r < rows.size(); ++r) {
    if (!rows[r].empty()) body.push_back(line_of(rows[r]));
  }
  return split(leading, body, limit);
}

}  // namespace detail

std::vector<std::string> table_texts(const HwpTable& table, std::uint64_t limit) {
  std::uint64_t budget = detail::kMaxSeparatorColumns;
  return detail::table_texts(table, limit, budget);
}

}  // namespace velmora::hwp
