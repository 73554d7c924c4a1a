// Findings over tables: the rows of a table read whole, one line of cells each, so that a
// header or label cell is seen with the cells it names whatever the output shows of the table.
#include <algorithm>
#include <map>

#include "pii/rules.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

// An empty cell still takes its place in the row, so every row of a table is as wide as its header.
constexpr std::string_view kEmptyCell = "-";
// Only a hostile file declares more: its rows would be mostly empty places.
constexpr std::size_t kMaxRowPlaces = 1u << 20;

// Characters [a, b) of paragraph `para`; line breaks and bars become blanks, so one cell stays one
// place of one line and the count of characters does not change. Read from where the last piece of
// the same paragraph began when that is not past `a`, so the cells of one long line (a CSV row) are
// read once, not each from the line's start.
class CellReader {
 public:
  explicit CellReader(const std::vector<std::string>& paragraphs) : paragraphs_(paragraphs) {}

  std::string piece(std::size_t para, std::size_t a, std::size_t b) {
    const std::string_view s = paragraphs_[para];
    if (para != para_ || i_ > a) {
      para_ = para;
      i_ = 0;
      pos_ = 0;
    }
    for (; i_ < a && pos_ < s.size(); ++i_) text::next_code_point(s, pos_);
    std::string out;
    std::size_t pos = pos_;
    for (std::size_t i = i_; pos < s.size() && i < b; ++i) {
      const std::size_t begin = pos;
      const auto cp = text::next_code_point(s, pos);
      if (cp && (*cp == U'\n' || *cp == U'\r' || *cp == U'|' || *cp == U'\t')) {
        out += ' ';
      } else {
        out.append(s.substr(begin, pos - begin));
      }
    }
    return out;
  }

 private:
  const std::vector<std::string>& paragraphs_;
  std::size_t para_ = SIZE_MAX;
  std::size_t i_ = 0;    // the character where the last piece began
  std::size_t pos_ = 0;  // and its byte
};

// Where a piece of a cell lies in the table's text, in characters.
struct Place {
  std::size_t at = 0;
  std::size_t length = 0;
  TextPiece piece;
};

}  // namespace

std::vector<DocFinding> find_table_spans(const std::vector<std::string>& paragraphs,
                                         const std::vector<TableCells>& tables, const MaskOptions& options) {
  std::vector<std::string> texts;
  std::vector<std::vector<Place>> places;
  CellReader cells_of(paragraphs);
  for (const TableCells& table : tables) {
    std::map<std::size_t, std::map<std::size_t, const TableCell*>> rows;
    std::size_t width = 0;
    for (const TableCell& cell : table) {
      rows[cell.row][cell.col] = &cell;
      width = std::max(width, cell.col + 1);
    }
    if (width == 0 || rows.size() * width > kMaxRowPlaces) continue;
    // A line that is no row ends the table before, so the next one's header stands alone.
    if (!texts.empty()) {
      texts.emplace_back();
      places.emplace_back();
    }
    for (const auto& [row, cells] : rows) {
      std::string text;
      std::size_t chars = 0;
      std::vector<Place> at;
      for (std::size_t c = 0; c < width; ++c) {
        if (c > 0) {
          text.append(kCellSeparator);
          chars += kCellSeparator.size();
        }
        const auto found = cells.find(c);
        std::string cell;
        std::vector<Place> cell_places;
        if (found != cells.end()) {
          for (const TextPiece& piece : found->second->pieces) {
            if (piece.para >= paragraphs.size() || piece.a >= piece.b) continue;
            if (!cell.empty()) cell += ' ';
            const std::string part = cells_of.piece(piece.para, piece.a, piece.b);
            cell_places.push_back({chars + text::code_point_count(cell), text::code_point_count(part), piece});
            cell += part;
          }
        }
        if (text::trim(cell).empty()) {
          cell = kEmptyCell;
        } else {
          at.insert(at.end(), cell_places.begin(), cell_places.end());
        }
        // A row that began with "[" would read as a sheet's row.
        if (c == 0 && cell.starts_with('[')) cell[0] = '(';
        text.append(cell);
        chars += text::code_point_count(cell);
      }
      texts.push_back(std::move(text));
      places.push_back(std::move(at));
    }
  }
  std::vector<DocFinding> out;
  for (const DocFinding& f : find_rule_spans(texts, options)) {
    // A row's places lie in order: from the first that ends after the finding begins.
    const std::vector<Place>& row = places[f.para];
    auto first = std::partition_point(row.begin(), row.end(), [&](const Place& p) { return p.at + p.length <= f.a; });
    for (auto it = first; it != row.end() && it->at < f.b; ++it) {
      const Place& p = *it;
      const std::size_t a = std::max(f.a, p.at);
      const std::size_t b = std::min(f.b, p.at + p.length);
      if (a < b) push_doc_finding(out, p.piece.para, f.kind, p.piece.a + (a - p.at), p.piece.a + (b - p.at));
    }
  }
  fill_previews(paragraphs, out);
  return out;
}

std::optional<char> table_delimiter(std::string_view format) {
  if (format == "csv") return ',';
  if (format == "tsv") return '\t';
  return std::nullopt;
}

std::vector<TableCells> delimited_tables(const std::vector<std::string>& paragraphs, char delimiter) {
  std::vector<TableCells> tables;
  std::size_t row = 0;
  std::optional<std::size_t> width;  // of the line before
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    std::vector<char32_t> cps;
    const std::string_view p = paragraphs[k];
    for (std::size_t pos = 0; pos < p.size();) cps.push_back(text::next_code_point(p, pos).value_or(U'\uFFFD'));
    TableCells line;
    std::size_t line_start = 0;
    std::size_t field = 0;
    bool quoted = false;
    const auto close = [&](std::size_t end) {
      std::size_t a = field;
      std::size_t b = end;
      if (b > a && cps[b - 1] == U'\r') --b;
      if (b - a >= 2 && cps[a] == U'"' && cps[b - 1] == U'"') {
        ++a;
        --b;
      }
      line.push_back({row, line.size(), {{k, a, b}}});
    };
    for (std::size_t i = 0; i <= cps.size(); ++i) {
      if (i == cps.size() || cps[i] == U'\n') {
        const bool blank = std::all_of(cps.begin() + static_cast<std::ptrdiff_t>(line_start),
                                       cps.begin() + static_cast<std::ptrdiff_t>(i),
                                       [](char32_t c) { return text::is_white_space(c); });
        close(i);
        // A blank line is passed over (a reader may leave it out); a line of another number of
        // fields starts another table, whose first line is its header.
        if (!blank) {
          if (!width || *width != line.size()) tables.emplace_back();
          width = line.size();
          tables.back().insert(tables.back().end(), line.begin(), line.end());
          ++row;
        }
        line.clear();
        quoted = false;
        field = line_start = i + 1;
      } else if (cps[i] == U'"') {
        quoted = !quoted;
      } else if (!quoted && cps[i] == static_cast<char32_t>(delimiter)) {
        close(i);
        field = i + 1;
      }
    }
  }
  return tables;
}

MaskOptions whole_number_options(MaskOptions options) {
  options.rrn_full = options.phone_full = options.card_full = true;
  return options;
}

void merge_findings(std::vector<DocFinding>& findings, const std::vector<DocFinding>& more) {
  // Compared within a paragraph only: a large table's cells would otherwise meet every finding.
  std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>> ranges;
  for (const DocFinding& g : findings) ranges[g.para].emplace_back(g.a, g.b);
  for (const DocFinding& f : more) {
    auto& same = ranges[f.para];
    const bool known = std::any_of(same.begin(), same.end(), [&](const auto& r) { return r.first <= f.a && r.second >= f.b; });
    if (known) continue;
    findings.push_back(f);
    same.emplace_back(f.a, f.b);
  }
  std::stable_sort(findings.begin(), findings.end(), [](const DocFinding& x, const DocFinding& y) {
    return x.para != y.para ? x.para < y.para : x.a < y.a;
  });
}

}  // namespace velmora::pii
