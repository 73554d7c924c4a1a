#include "table/table_grid.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <functional>
#include <limits>
#include <utility>

#include "table/cell_number.hpp"
#include "util/text.hpp"

namespace velmora::table {
namespace {

constexpr float kLeastHeight = 0.0001f;
constexpr float kSameRow = 0.5f;    // × median height between a centre and the row's mean centre
constexpr float kSameCell = 0.35f;  // × median height of gap below which boxes join one cell
constexpr float kSpaced = 0.1f;     // × median height of gap above which joined texts get a blank
constexpr float kNarrow = 0.35f;    // × picture width: cells narrower than this make the columns

bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

struct Cell {
  std::string text;
  float left = 0.0f;
  float right = 0.0f;
};

struct Span {
  float left = 0.0f;
  float right = 0.0f;
};

float median_height(std::span<const records::OcrLine* const> boxes) {
  std::vector<float> heights;
  heights.reserve(boxes.size());
  for (const records::OcrLine* b : boxes) heights.push_back(b->y2 - b->y1);
  std::sort(heights.begin(), heights.end(), total_less);
  return std::max(heights[heights.size() / 2], kLeastHeight);
}

// Rows by centre: a box joins the row made last when it is near that row's mean centre.
std::vector<std::vector<const records::OcrLine*>> group_rows(std::vector<const records::OcrLine*> boxes, float mh) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const records::OcrLine* a, const records::OcrLine* b) {
    return total_less(a->y1 + a->y2, b->y1 + b->y2);
  });
  std::vector<std::vector<const records::OcrLine*>> rows;
  float sum = 0.0f;
  for (const records::OcrLine* box : boxes) {
    const float centre = (box->y1 + box->y2) / 2.0f;
    if (!rows.empty()) {
      const float mean = sum / static_cast<float>(rows.back().size());
      if (std::abs(centre - mean) < kSameRow * mh) {
        rows.back().push_back(box);
        sum += centre;
        continue;
      }
    }
    rows.push_back({box});
    sum = centre;
  }
  return rows;
}

// Cells of one row, left to right: boxes closer than 0.35 mh (or overlapping) are joined.
std::vector<Cell> row_cells(std::vector<const records::OcrLine*> row, float aspect, float mh) {
  std::stable_sort(row.begin(), row.end(),
                   [](const records::OcrLine* a, const records::OcrLine* b) { return total_less(a->x1, b->x1); });
  std::vector<Cell> cells;
  for (const records::OcrLine* box : row) {
    const float left = box->x1 * aspect;
    const float right = box->x2 * aspect;
    const std::string_view text = text::trim(box->text);
    if (!cells.empty()) {
      Cell& previous = cells.back();
      const float gap = left - previous.right;
      if (gap < kSameCell * mh) {
        if (gap > kSpaced * mh) previous.text += ' ';
        previous.text += text;
        previous.right = std::max(previous.right, right);
        continue;
      }
    }
    cells.push_back({std::string(text), left, right});
  }
  return cells;
}

std::vector<Span> merge_spans(std::vector<Span> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return total_less(a.left, b.left); });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, s.right);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

// The narrow cells of the rows that make the columns, row by row, left to right.
using SpanRows = std::vector<std::vector<Span>>;

// Where the rows inside one merged span agree on a gap, the span is two columns. A line laid across
// several columns (a browser's date or address line above or below a printed table) makes one
// span of them; the header words and the rows under it still keep their gaps. A gap is taken when
// more rows keep it than lay a cell across it, so letter-spaced header words ("성   명") over one
// column of names stay one column.
std::vector<Span> split_at_kept_gaps(const Span& span, const SpanRows& rows) {
  const auto inside = [&](const Span& c) { return c.left >= span.left && c.right <= span.right; };
  std::vector<Span> gaps;
  for (const auto& row : rows) {
    const Span* previous = nullptr;
    for (const Span& c : row) {
      if (!inside(c)) continue;
      if (previous != nullptr && c.left > previous->right) gaps.push_back({previous->right, c.left});
      previous = &c;
    }
  }
  std::stable_sort(gaps.begin(), gaps.end(), [](const Span& a, const Span& b) { return total_less(a.left, b.left); });
  // Gaps of several rows at one place come down to the part all of them share.
  std::vector<Span> shared;
  for (const Span& g : gaps) {
    if (!shared.empty() && g.left < shared.back().right) {
      shared.back() = {std::max(shared.back().left, g.left), std::min(shared.back().right, g.right)};
    } else {
      shared.push_back(g);
    }
  }
  std::vector<Span> pieces;
  float start = span.left;
  for (const Span& g : shared) {
    const float cut = (g.left + g.right) / 2.0f;
    std::size_t kept = 0;
    std::size_t crossed = 0;
    for (const auto& row : rows) {
      bool before = false, after = false, across = false;
      for (const Span& c : row) {
        if (!inside(c)) continue;
        before = before || c.right <= cut;
        after = after || c.left >= cut;
        across = across || (c.left < cut && c.right > cut);
      }
      if (across) ++crossed;
      else if (before && after) ++kept;
    }
    if (kept > crossed) {
      pieces.push_back({start, cut});
      start = cut;
    }
  }
  pieces.push_back({start, span.right});
  return pieces;
}

std::vector<Span> column_spans(const std::vector<std::vector<Cell>>& rows, float narrow) {
  SpanRows narrow_rows;
  std::vector<Span> spans;
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    auto& kept = narrow_rows.emplace_back();
    for (const Cell& c : row) {
      if (c.right - c.left < narrow) kept.push_back({c.left, c.right});
    }
    spans.insert(spans.end(), kept.begin(), kept.end());
  }
  if (spans.empty()) {
    for (const auto& row : rows) {
      for (const Cell& c : row) spans.push_back({c.left, c.right});
    }
    return merge_spans(std::move(spans));
  }
  std::vector<Span> columns;
  for (const Span& merged : merge_spans(std::move(spans))) {
    for (const Span& piece : split_at_kept_gaps(merged, narrow_rows)) columns.push_back(piece);
  }
  return columns;
}

std::size_t column_of(const Cell& cell, std::span<const Span> spans, float narrow) {
  if (spans.empty()) return 0;
  std::size_t best = 0;
  float best_overlap = -1.0f;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const float overlap = std::max(std::min(cell.right, spans[i].right) - std::max(cell.left, spans[i].left), 0.0f);
    if (overlap >= best_overlap) {  // the later span wins a tie
      best_overlap = overlap;
      best = i;
    }
  }
  if (best_overlap > 0.0f) {
    if (cell.right - cell.left < narrow) return best;
    // A wide cell (a title, a note) goes to the first column it reaches into.
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].right > cell.left) return i;
    }
    return best;
  }
  if (spans.size() == 1) return 0;
  const float centre = (cell.left + cell.right) / 2.0f;
  std::size_t nearest = 0;
  float nearest_distance = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const float distance = std::abs((spans[i].left + spans[i].right) / 2.0f - centre);
    if (distance < nearest_distance) {
      nearest_distance = distance;
      nearest = i;
    }
  }
  return nearest;
}

// Drops the columns that are blank in every row.
void drop_empty_columns(TableRows& rows, std::size_t columns) {
  std::vector<bool> used(columns, false);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < columns; ++c) used[c] = used[c] || !text::trim(row[c]).empty();
  }
  for (auto& row : rows) {
    std::vector<std::string> kept;
    for (std::size_t c = 0; c < columns; ++c) {
      if (used[c]) kept.push_back(std::move(row[c]));
    }
    row = std::move(kept);
  }
}

bool is_number(const std::string& cell) { return parse_cell_number(cell).has_value(); }

// The rows of the table itself, as [first, end). A title, a date line or a form's address block
// above the table, and a page's address or number far below it, are not the table's: left in, the
// title would be taken for the header row, and joined tables would repeat their page lines.
// - Full rows fill at least three quarters of the cells the table's rows fill, which is the most
//   that two rows fill (one row split into extra cells does not count). The table starts at the
//   first full row (its header, as a rule), or at the row right above it when that first row
//   already holds numbers: it is data, and the header above was read into fewer cells.
// - It ends at the last row that follows the rows before it at no more than twice the table's row
//   pitch, or that holds a number in a column where full rows hold numbers (totals further down).
// A grid where no two rows fill two cells is kept whole.
std::pair<std::size_t, std::size_t> table_extent(const TableRows& rows, std::span<const float> centres) {
  std::vector<std::size_t> filled;
  for (const auto& row : rows) {
    filled.push_back(static_cast<std::size_t>(
        std::count_if(row.begin(), row.end(), [](const std::string& c) { return !text::trim(c).empty(); })));
  }
  std::vector<std::size_t> sorted = filled;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  const std::size_t most = sorted.size() < 2 ? 0 : sorted[1];
  if (most < 2) return {0, rows.size()};
  std::size_t first = rows.size(), last = 0;
  std::vector<bool> numeric(rows.front().size(), false);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (4 * filled[r] < 3 * most) continue;
    first = std::min(first, r);
    last = r;
    for (std::size_t c = 0; c < numeric.size(); ++c) numeric[c] = numeric[c] || is_number(rows[r][c]);
  }
  // The pitch between the full rows, or below the one full row when there is one.
  const std::size_t pitch_end = last > first ? last : rows.size() - 1;
  std::vector<float> steps;
  for (std::size_t r = first; r < pitch_end; ++r) steps.push_back(centres[r + 1] - centres[r]);
  if (steps.empty()) return {first, last + 1};
  std::sort(steps.begin(), steps.end(), total_less);
  const float pitch = steps[steps.size() / 2];
  const auto close = [&](std::size_t r) { return centres[r] - centres[r - 1] <= 2.0f * pitch; };

  if (first > 0 && std::any_of(rows[first].begin(), rows[first].end(), is_number) && close(first)) --first;
  std::size_t end = last + 1;
  for (std::size_t r = last + 1, chain = last + 1; r < rows.size(); ++r) {
    if (chain == r && close(r)) ++chain;
    bool adds_up = false;
    for (std::size_t c = 0; c < numeric.size(); ++c) adds_up = adds_up || (numeric[c] && is_number(rows[r][c]));
    if (chain > r || adds_up) end = r + 1;
  }
  return {first, end};
}

std::vector<std::string_view> texts_of(std::span<const std::vector<std::string>> rows, std::size_t column) {
  std::vector<std::string_view> texts;
  for (const auto& row : rows) {
    if (column >= row.size()) continue;
    const std::string_view t = text::trim(row[column]);
    if (!t.empty()) texts.push_back(t);
  }
  return texts;
}

bool is_letter_o(std::string_view t) { return t == "O" || t == "o"; }

bool is_mark_or_zero(std::string_view t) {
  return t == "○" || t == "△" || t == "×" || t == "O" || t == "X" || t == "o" || t == "x" || t == "0";
}
bool is_real_mark(std::string_view t) {
  return t == "○" || t == "×" || t == "O" || t == "X" || t == "o" || t == "x";
}

std::size_t column_count(const TableRows& rows) {
  std::size_t n = 0;
  for (const auto& row : rows) n = std::max(n, row.size());
  return n;
}

// Numbers read as letters: a lone O in a column mostly of numbers is a zero.
void mend_letter_o(TableRows& rows, std::size_t c) {
  const std::vector<std::string_view> body = column_body_texts(rows, c);
  std::size_t numbers = 0, letters = 0;
  bool real_number = false;
  for (const std::string_view t : body) {
    if (parse_cell_number(t)) {
      ++numbers;
      real_number = real_number || t != "0";
    }
    if (is_letter_o(t)) ++letters;
  }
  const std::size_t n = body.size();
  if (!real_number || n < 2 || 2 * numbers <= n || numbers < 2 * letters) return;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (c < rows[r].size() && is_letter_o(text::trim(rows[r][c]))) rows[r][c] = "0";
  }
}

// Marks read as digits: a 0 in a column of marks is the letter O.
void mend_zero_mark(TableRows& rows, std::size_t c) {
  const std::vector<std::string_view> texts = column_texts(rows, c);
  if (texts.size() < 3) return;
  const auto rest = std::span(texts).subspan(1);
  if (!std::all_of(rest.begin(), rest.end(), is_mark_or_zero)) return;
  if (!std::any_of(rest.begin(), rest.end(), is_real_mark)) return;
  for (auto& row : rows) {
    if (c < row.size() && text::trim(row[c]) == "0") row[c] = "O";
  }
}

}  // namespace

TableRows build_table_grid(std::span<const records::OcrLine> boxes, float aspect) {
  std::vector<const records::OcrLine*> kept;
  for (const records::OcrLine& box : boxes) {
    if (!text::trim(box.text).empty() && box.y2 > box.y1) kept.push_back(&box);
  }
  if (kept.empty()) return {};
  const float mh = median_height(kept);

  std::vector<std::vector<Cell>> cell_rows;
  std::vector<float> centres;
  for (auto& row : group_rows(std::move(kept), mh)) {
    float sum = 0.0f;
    for (const records::OcrLine* box : row) sum += (box->y1 + box->y2) / 2.0f;
    centres.push_back(sum / static_cast<float>(row.size()));
    cell_rows.push_back(row_cells(std::move(row), aspect, mh));
  }

  const float narrow = kNarrow * aspect;
  const std::vector<Span> spans = column_spans(cell_rows, narrow);
  const std::size_t columns = std::max<std::size_t>(spans.size(), 1);
  TableRows rows;
  rows.reserve(cell_rows.size());
  for (const auto& cells : cell_rows) {
    std::vector<std::string> row(columns);
    for (const Cell& cell : cells) {
      std::string& slot = row[column_of(cell, spans, narrow)];
      if (!slot.empty()) slot += ' ';
      slot += cell.text;
    }
    rows.push_back(std::move(row));
  }
  const auto [first, end] = table_extent(rows, centres);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(end), rows.end());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  drop_empty_columns(rows, columns);
  return rows;
}

void repair_column_marks(TableRows& rows) {
  const std::size_t columns = column_count(rows);
  for (std::size_t c = 0; c < columns; ++c) mend_letter_o(rows, c);
  for (std::size_t c = 0; c < columns; ++c) mend_zero_mark(rows, c);
}

std::vector<std::string_view> column_texts(const TableRows& rows, std::size_t column) {
  return texts_of(rows, column);
}

std::vector<std::string_view> column_body_texts(const TableRows& rows, std::size_t column) {
  if (rows.empty()) return {};
  return texts_of(std::span(rows).subspan(1), column);
}

}  // namespace velmora::table
