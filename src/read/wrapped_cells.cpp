// Table cells whose text wraps: narrow columns break a resident number after its hyphen or a
// name between its syllables, and each line comes as a row of its own. Without the lines of the
// table, a cell is told by its column and by the line before it being full.
#include <algorithm>
#include <cmath>
#include <optional>

#include "read/read.hpp"
#include "util/text.hpp"

namespace velmora::read {

namespace {

constexpr float kLinePitch = 2.0f;   // × glyph height: farther apart, two lines are two cells
constexpr float kOtherLine = 0.5f;   // × height: nearer, they are one line
constexpr float kFullSlack = 0.25f;  // of the next character's width: what may overhang a full cell
constexpr float kMinHeight = 0.0001f;
constexpr float kRowReach = 3.0f;     // × height: nearer, a cell stands under one of the line above
constexpr float kMiddleSlack = 0.25f;  // × height: a line this near halfway between two is centred on them

struct Piece {
  std::size_t row = 0;
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  float centre() const { return (top + bottom) / 2.0f; }
  float height() const { return std::max(bottom - top, kMinHeight); }
};

bool side_by_side(const Piece& a, const Piece& b) { return std::min(a.right, b.right) > std::max(a.left, b.left); }

enum class Script { Hangul, Ascii, Other };

Script script(char32_t c) {
  if (text::is_hangul_syllable(c)) return Script::Hangul;
  if (c > 0x20 && c < 0x7F) return Script::Ascii;
  return Script::Other;
}

std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return text::next_code_point(s, start);
}

// The width of the row's first character.
float leading_width(const CharRow& row) { return row.extents.front().second - row.extents.front().first; }

}  // namespace

void join_wrapped_cells(std::vector<CharRow>& rows) {
  std::vector<Piece> pieces;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CharRow& row = rows[r];
    if (row.extents.empty() || text::trim(row.text).empty() || !row.lines.empty()) continue;
    float right = row.extents.front().second;
    for (const auto& e : row.extents) right = std::max(right, e.second);
    pieces.push_back({r, row.extents.front().first, right, row.top, row.bottom});
  }
  if (pieces.size() < 3) return;
  // Visual lines, as the reading order makes them: by centre, greedily.
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pieces[a].centre() < pieces[b].centre(); });
  std::vector<std::size_t> line_of(pieces.size());
  std::vector<std::size_t> line_size;
  std::vector<std::size_t> line_first;  // the piece that started the line
  for (const std::size_t i : order) {
    if (!line_first.empty()) {
      const Piece& f = pieces[line_first.back()];
      if (std::max(f.height(), pieces[i].height()) / 2.0f > std::abs(pieces[i].centre() - f.centre())) {
        line_of[i] = line_first.size() - 1;
        ++line_size.back();
        continue;
      }
    }
    line_of[i] = line_first.size();
    line_first.push_back(i);
    line_size.push_back(1);
  }
  std::vector<std::vector<std::size_t>> members(line_first.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) members[line_of[i]].push_back(i);
  // The nearest piece right above one, in its column, within `reach` heights.
  const auto nearest_above = [&](std::size_t i, float reach) {
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      const float h = std::max(pieces[i].height(), pieces[j].height());
      const float d = pieces[i].centre() - pieces[j].centre();
      if (j == i || !side_by_side(pieces[i], pieces[j]) || d < kOtherLine * h || d > reach * h) continue;
      if (!best || d < pieces[i].centre() - pieces[*best].centre()) best = j;
    }
    return best;
  };
  // Within a line's pitch: the line above in the same cell.
  std::vector<std::optional<std::size_t>> above(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) above[i] = nearest_above(i, kLinePitch);
  // A line of cells is the table's next row when each of its cells stands under a cell of one
  // same line, as near as a row's height, and that line has something under each of its cells.
  // Cells are counted by the columns they stand in, not as pieces: a reader may give one cell in
  // two pieces, and a tight box may stand a little farther under its cell than its neighbours.
  // A line whose cells stand under different lines holds the rest of a cell wrapped over three.
  const auto covers = [&](std::size_t upper_line, std::size_t lower_line) {
    return std::all_of(members[upper_line].begin(), members[upper_line].end(), [&](std::size_t k) {
      return std::any_of(members[lower_line].begin(), members[lower_line].end(),
                         [&](std::size_t j) { return side_by_side(pieces[j], pieces[k]); });
    });
  };
  std::vector<std::optional<std::size_t>> row_above(line_first.size());  // the one line over every cell
  std::vector<bool> next_row(line_first.size(), true);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t l = line_of[i];
    const std::optional<std::size_t> over = nearest_above(i, kRowReach);
    if (line_size[l] < 2 || !over || (row_above[l] && *row_above[l] != line_of[*over])) {
      next_row[l] = false;
      continue;
    }
    row_above[l] = line_of[*over];
  }
  for (std::size_t l = 0; l < line_first.size(); ++l) {
    if (next_row[l] && row_above[l]) next_row[l] = covers(*row_above[l], l);
  }
  // Within a table: a line of cells lies between the two lines, or is one of them. A list of one
  // column reads each line as its own.
  const auto in_table = [&](const Piece& a, const Piece& b) {
    for (std::size_t l = 0; l < line_first.size(); ++l) {
      const float c = pieces[line_first[l]].centre();
      if (line_size[l] >= 2 && c > a.centre() - a.height() / 2.0f && c < b.centre() + b.height() / 2.0f) return true;
    }
    return false;
  };

  // A row whose cells are centred on their height: where every wrapped cell wraps into the same
  // two lines, those lines look like two rows of the table, and the more cells of a line in other
  // columns stand halfway between them ("번 | 주민등", then "성명 | 휴대폰 | 부서", then "호 |
  // 록번호"). Fewer cells there are rather merged over two rows.
  const auto centred_between = [&](std::size_t upper, std::size_t lower) {
    const Piece& a = pieces[upper];
    const Piece& b = pieces[lower];
    const float middle = (a.centre() + b.centre()) / 2.0f;
    const float h = std::max(a.height(), b.height());
    const std::size_t wrapped = std::max(line_size[line_of[upper]], line_size[line_of[lower]]);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::size_t l = line_of[k];
      if (l == line_of[upper] || l == line_of[lower] || line_size[l] <= wrapped || side_by_side(pieces[k], a)) continue;
      if (std::abs(pieces[k].centre() - middle) < kMiddleSlack * h) return true;
    }
    return false;
  };

  std::vector<std::size_t> root(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) root[r] = r;
  std::vector<bool> joined(rows.size(), false);
  for (const std::size_t i : order) {
    if (!above[i] || (next_row[line_of[i]] && !centred_between(*above[i], i))) continue;
    const Piece& a = pieces[*above[i]];
    if (!in_table(a, pieces[i])) continue;
    // The cell's right edge: the farthest any piece of its column reaches in a line of cells.
    float edge = a.right;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (line_size[line_of[k]] >= 2 && side_by_side(pieces[k], a)) edge = std::max(edge, pieces[k].right);
    }
    CharRow& row = rows[pieces[i].row];
    // Full: the next character would not have fitted before the column's edge. A line broken
    // before a word that had no room is left alone: a header over a value reads the same. Nor is
    // a row wider than the one above its wrapped rest ("성명" over "김민수").
    const float next = leading_width(row);
    if (!(a.right + next > edge - kFullSlack * next)) continue;
    // A word goes on in its own script: Hangul after Hangul, a number or an address after ASCII
    // ("번호" over "1" is a header). Hangul glyphs are of one width, so its full line is the
    // widest of the cell; a number's may be narrower than the rest by a digit.
    const auto last = last_char(rows[a.row].text);
    std::size_t at = 0;
    const auto first = text::next_code_point(row.text, at);
    if (!last || !first || script(*last) != script(*first) || script(*first) == Script::Other) continue;
    const float share = script(*first) == Script::Hangul ? kFullSlack : 1.0f + kFullSlack;
    if (pieces[i].right - pieces[i].left > a.right - a.left + share * next) continue;
    CharRow& into = rows[root[a.row]];
    if (into.lines.empty()) into.lines.push_back({0, into.top, into.bottom});
    into.lines.push_back({into.extents.size(), row.top, row.bottom});
    into.text += row.text;
    into.extents.insert(into.extents.end(), row.extents.begin(), row.extents.end());
    into.top = std::min(into.top, row.top);
    into.bottom = std::max(into.bottom, row.bottom);
    root[pieces[i].row] = root[a.row];
    joined[pieces[i].row] = true;
  }
  std::size_t r = 0;
  std::erase_if(rows, [&](const CharRow&) { return joined[r++]; });
}

}  // namespace velmora::read
