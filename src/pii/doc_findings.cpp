// Findings over a document's paragraphs: the rules per line, labels over table rows and lines, an
// address carried over two lines, a letter's writer, and covered and repeated findings.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pii/doc_findings_parts.hpp"
#include "pii/rules.hpp"
#include "util/ascii.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

using regex::Dollar;
using regex::Pattern;
using detail::column_label;
using detail::LabelledColumn;
using detail::rules_take_phone;
using detail::unlabelled_value_valid;

constexpr std::size_t kLabelValueLookahead = 3;

// One line of a paragraph: its text without the line feed (nor a carriage return before it), and
// where it starts in its paragraph, in characters.
struct TextLine {
  std::string_view text;
  std::size_t para = 0;
  std::size_t offset = 0;
};

std::vector<TextLine> split_lines(const std::vector<std::string>& paragraphs) {
  std::vector<TextLine> lines;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const std::string_view p = paragraphs[k];
    std::size_t from = 0;
    std::size_t chars = 0;
    for (;;) {
      const std::size_t lf = p.find('\n', from);
      std::string_view line = p.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
      const std::size_t line_chars = text::code_point_count(line);
      if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back({line, k, chars});
      if (lf == std::string_view::npos) break;
      chars += line_chars + 1;
      from = lf + 1;
    }
  }
  return lines;
}

bool same_range(const DocFinding& x, const DocFinding& y) { return x.para == y.para && x.a == y.a && x.b == y.b; }

// One line read as a table row: "[시트] a | b" (a sheet row), "| a | b |" (a table chunk row) or
// "a | b" (a row of a page). `key` tells rows of one table from another's.
struct TableRow {
  std::string_view key;
  bool sheet = false;
  std::vector<std::string_view> cells;  // views into the line
};

// A merged cell of a table chunk ends in "[병합 2×1]" (its spans): the mark is no part of the
// cell's value, nor of its header.
std::string_view without_merge_mark(std::string_view cell) {
  constexpr std::string_view kMark = "[\uBCD1\uD569 ";
  const std::size_t at = cell.rfind(kMark);
  if (at == std::string_view::npos || !text::trim(cell).ends_with(']')) return cell;
  return cell.substr(0, at);
}

std::optional<TableRow> table_row(std::string_view line) {
  TableRow row;
  std::string_view rest = line;
  if (rest.starts_with('[')) {
    if (const std::size_t close = rest.find("] "); close != std::string_view::npos) {
      row.key = rest.substr(0, close + 1);
      row.sheet = true;
      rest.remove_prefix(close + 2);
    }
  } else if (const std::string_view t = text::trim(rest); t.size() >= 2 && t.starts_with('|') && t.ends_with('|')) {
    row.key = "|";
    // One blank on each side belongs to the bars: a blank first or last place stays a place.
    rest = t.substr(1, t.size() - 2);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.ends_with(' ')) rest.remove_suffix(1);
  }
  for (;;) {
    const std::size_t bar = rest.find(kCellSeparator);
    row.cells.push_back(without_merge_mark(rest.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + kCellSeparator.size());
  }
  if (row.cells.size() < 2 && !row.sheet) return std::nullopt;
  return row;
}

// The header of the rows below: which columns hold names, addresses or accounts.
struct ColumnHeader {
  std::string_view key;
  std::size_t width = 0;
  std::vector<LabelledColumn> columns;
};

std::optional<std::string_view> lone_cell(std::string_view line);

// A table's header row: two or more of its cells are labels or column headers, and none of the
// others holds a digit or could be a name ("성명 | 발령 내용 | 연락처", not "성명 | 함소율 | 연락처").
bool is_header_row(const TableRow& row, const MaskOptions& options) {
  std::size_t labels = 0;
  for (const std::string_view cell : row.cells) {
    const std::string_view t = text::trim(cell);
    if (is_label_word(t) || column_header_kind(t, options)) {
      ++labels;
      continue;
    }
    if (std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (field_value_valid(FieldLabel{std::string(kName), true}, t, options)) return false;
  }
  return labels >= 2;
}

// The labels of a row for a lone value below it: the label the row is, alone or as the one cell
// of a sheet or table row; or else those of a row of several cells. There the value's column is
// not known: a name must start with a surname, and an address is left to the address rules, as
// any long text would pass for one. `columns`: the labels of a row's cells, in their order.
std::vector<FieldLabel> row_labels(std::string_view line, const std::optional<TableRow>& row,
                                   const std::vector<LabelledColumn>& columns, const MaskOptions& options) {
  if (!row) {
    if (auto label = field_label(*lone_cell(line), options)) return {std::move(*label)};
    return {};
  }
  if (row->cells.size() == 1) {
    if (columns.empty()) return {};
    return {FieldLabel{columns.front().kind, columns.front().needs_surname}};
  }
  std::vector<FieldLabel> labels;
  for (const LabelledColumn& column : columns) {
    if (column.kind == kAddress) continue;
    FieldLabel label{column.kind, true};
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  }
  return labels;
}

// The text of a row that holds one cell, trimmed: the line itself, or the one cell of a sheet or
// table row; nothing for a row of several cells.
std::optional<std::string_view> lone_cell(std::string_view line) {
  if (const auto row = table_row(line)) {
    if (row->cells.size() != 1) return std::nullopt;
    return text::trim(row->cells.front());
  }
  const std::string_view t = text::trim(line);
  if (t.size() >= 2 && t.starts_with('|') && t.ends_with('|')) return text::trim(t.substr(1, t.size() - 2));
  return t;
}

// An address the line ends with that the next line finishes ("주소: 부산광역시 남구" over "수영로 309,
// 5층"; "… 반포대로 58" over "101동 1502호"): an address span of the line that reaches its end, or
// real region words that end it, with the start of the next line that reads as the rest.
template <typename Push>
void address_over_lines(const std::vector<TextLine>& lines, std::size_t k, const std::vector<PiiSpan>& spans,
                        const Push& push) {
  const std::string_view next = lines[k + 1].text;
  if (table_row(next)) return;
  const auto rest = address_goes_on(next);
  if (!rest) return;
  std::string_view line = lines[k].text;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == ',')) line.remove_suffix(1);
  const std::size_t length = text::code_point_count(line);
  std::optional<std::size_t> start;
  for (const PiiSpan& span : spans) {
    if (span.kind == kAddress && span.end >= length) start = span.start;
  }
  if (!start) {
    start = region_words_ending(line);
    if (!start) return;
    push(k, kAddress, *start, length);
  }
  push(k + 1, kAddress, rest->first, rest->second);
}

// The closing line of a letter ("Best regards,", "감사합니다.").
const Pattern kClosingLine(
    R"(^\s*(?:(?i:(?:(?:best|kind|warm|warmest)\s+)?regards|sincerely(?:\s+yours)?|yours\s+(?:truly|sincerely)|)"
    R"(many\s+thanks|thanks(?:\s+again)?|thank\s+you|cheers|best(?:\s+wishes)?)|감사합니다|고맙습니다)\s*[,.!]?\s*$)",
    Dollar::kTextEnd);
constexpr std::size_t kSignatureLookahead = 2;
constexpr std::size_t kLongestClosingLine = 40;  // bytes: a line any longer closes nothing

// The writer of a letter: the next line after its closing line that is not blank, when it holds
// only a name (a title after a Hangul one at most: "김민수 대리").
template <typename Push>
void name_after_closing(const std::vector<TextLine>& lines, std::size_t k, const Push& push) {
  if (lines[k].text.size() > kLongestClosingLine || !kClosingLine.contains(lines[k].text)) return;
  for (std::size_t j = k + 1; j < lines.size() && j <= k + kSignatureLookahead; ++j) {
    const std::string_view line = lines[j].text;
    const std::string_view value = text::trim(line);
    if (value.empty()) continue;
    const auto words = text::split_white_space(value);
    std::string_view name;
    if (latin_name_check(value)) {
      name = value;
    } else if (words.size() <= 2 && titled_name_check(words.front(), true) &&
               (words.size() == 1 || is_title_word(words[1]))) {
      name = words.front();
    }
    if (!name.empty()) {
      const std::size_t a = text::code_point_count(line.substr(0, offset_in(line, name)));
      push(j, kName, a, a + text::code_point_count(name));
    }
    return;
  }
}

// The line under a Markdown table's header ("| --- |", "| :-- | --: |"): it names nothing and
// holds no value, so a label row above it still reaches the row below.
bool is_separator_row(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 3 || !t.starts_with('|') || !t.ends_with('|')) return false;
  bool dash = false;
  for (const char c : t) {
    if (c == '-') {
      dash = true;
    } else if (c != '|' && c != ':' && c != ' ') {
      return false;
    }
  }
  return dash;
}

// Which findings doc_finding_not_covered refuses, found per paragraph and kind in one sweep over
// the findings ordered by start, longest first, instead of comparing every pair: a finding is
// covered when one of another range met before it reaches as far. Twins (one range, so one
// finding: the preview follows from the range) do not cover each other. `findings` are sorted by
// (para, a) and have no previews yet.
std::vector<bool> covered_findings(const std::vector<DocFinding>& findings) {
  std::vector<std::size_t> order(findings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const DocFinding& f = findings[x];
    const DocFinding& g = findings[y];
    if (f.para != g.para) return f.para < g.para;
    if (f.kind != g.kind) return f.kind < g.kind;
    if (f.a != g.a) return f.a < g.a;
    return f.b > g.b;
  });
  std::vector<bool> covered(findings.size(), false);
  std::size_t reach = 0;  // the furthest end of the ranges before the current one, in its group
  for (std::size_t k = 0; k < order.size();) {
    const DocFinding& f = findings[order[k]];
    if (k == 0 || findings[order[k - 1]].para != f.para || findings[order[k - 1]].kind != f.kind) reach = 0;
    std::size_t twins = k;
    while (twins < order.size() && same_range(findings[order[twins]], f) && findings[order[twins]].kind == f.kind) {
      covered[order[twins]] = reach >= f.b;
      ++twins;
    }
    reach = std::max(reach, f.b);
    k = twins;
  }
  return covered;
}

}  // namespace

void push_doc_finding(std::vector<DocFinding>& findings, std::size_t para, std::string_view kind, std::size_t a,
                      std::size_t b) {
  if (a >= b) return;
  findings.push_back({std::string(kind), std::string(kind_label(kind)), {}, para, a, b, true});
}

bool doc_finding_not_covered(const std::vector<DocFinding>& all, const DocFinding& finding) {
  return std::none_of(all.begin(), all.end(), [&](const DocFinding& cover) {
    return cover != finding && cover.para == finding.para && cover.kind == finding.kind && cover.a <= finding.a &&
           cover.b >= finding.b;
  });
}

std::vector<DocFinding> find_rule_spans(const std::vector<std::string>& paragraphs, const MaskOptions& options) {
  // The rules read one line at a time: a paragraph that holds several (a chunk, a table row per
  // line) is found as its lines would be, and each span is moved back into its paragraph.
  const std::vector<TextLine> lines = split_lines(paragraphs);
  std::vector<DocFinding> findings;
  const auto push = [&](std::size_t line, std::string_view kind, std::size_t a, std::size_t b) {
    const TextLine& at = lines[line];
    push_doc_finding(findings, at.para, kind, at.offset + a, at.offset + b);
  };
  // The label cell rule applied to columns: below a header row, the cells under a label.
  std::optional<ColumnHeader> header;
  // The cells of a row below the header are none of them labels (the row would be a header).
  const auto push_cell = [&](std::size_t line, std::string_view cell, const LabelledColumn& column, bool shifted) {
    const std::string_view value = text::trim(cell);
    if (!unlabelled_value_valid({column.kind, column.needs_surname}, value, shifted, options)) return;
    const std::size_t a = text::code_point_count(lines[line].text.substr(0, offset_in(lines[line].text, value)));
    push(line, column.kind, a, a + text::code_point_count(value));
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::vector<PiiSpan> spans = pii_rule_scan(lines[k].text, options);
    const auto row = table_row(lines[k].text);
    // A table's header row ("성명 | 발령 내용 | 연락처") holds no value: the name rule would take
    // the next header for the name after "성명".
    if (!row || !is_header_row(*row, options)) {
      for (const PiiSpan& span : spans) push(k, span.kind, span.start, span.end);
    }
    if (!row && k + 1 < lines.size() && kind_enabled(options, kAddress)) address_over_lines(lines, k, spans, push);
    if (!row && kind_enabled(options, kName)) name_after_closing(lines, k, push);
    // A header holds over the rows that follow it until a line that is no row of its kind. A table
    // chunk is one paragraph, so another paragraph is another table; the lines of a page stand
    // each in its own paragraph, as the rows of a sheet do.
    if (!row || (header && (header->key != row->key || (row->key == "|" && lines[k].para != lines[k - 1].para)))) {
      header.reset();
    }
    ColumnHeader labels;
    if (row) {
      labels = {row->key, row->cells.size(), {}};
      for (std::size_t c = 0; c < row->cells.size(); ++c) {
        if (auto column = column_label(row->cells[c], c, options)) labels.columns.push_back(std::move(*column));
      }
      // A form's row "고객명 | 함소율": a label cell heads the cell beside it. Such a row is no
      // header of the rows below, whose own labels would be taken for values.
      // Only a row of label and value pairs is a form's (a header row "번호 | 고객명 | 등급" is
      // not), and a name there starts with a surname.
      bool pairs = row->cells.size() % 2 == 0;
      for (std::size_t c = 0; pairs && c < row->cells.size(); c += 2) {
        pairs = std::any_of(labels.columns.begin(), labels.columns.end(),
                            [&](const LabelledColumn& l) { return l.index == c; }) ||
                is_label_word(row->cells[c]);
      }
      bool beside = false;
      for (const LabelledColumn& column : labels.columns) {
        const std::size_t c = column.index + 1;
        if (!pairs || column.index % 2 != 0 || c >= row->cells.size()) continue;
        const FieldLabel label{column.kind, true};
        if (!field_value_valid(label, row->cells[c], options) || rules_take_phone(column.kind, row->cells[c], options)) continue;
        const std::string_view value = text::trim(row->cells[c]);
        const std::size_t a = text::code_point_count(lines[k].text.substr(0, offset_in(lines[k].text, value)));
        push(k, column.kind, a, a + text::code_point_count(value));
        beside = true;
      }
      if (beside) {
        header.reset();
        continue;
      }
      if (!labels.columns.empty()) {
        header = labels;
      } else if (header && (row->sheet || row->key == "|" || row->cells.size() == header->width)) {
        for (const LabelledColumn& column : header->columns) {
          const std::size_t c = column.index;
          if (row->cells.size() == header->width) {
            push_cell(k, row->cells[c], column, false);
            continue;
          }
          // A sheet row leaves its empty cells out, and a table chunk's row gives merged cells one
          // place: the cell of column c stands up to `missing` places further left. Of those only
          // a name that starts with a surname is taken.
          const std::size_t missing = header->width > row->cells.size() ? header->width - row->cells.size() : 0;
          for (std::size_t at = c > missing ? c - missing : 0; at <= c && at < row->cells.size(); ++at) {
            push_cell(k, row->cells[at], column, true);
          }
        }
      }
    }
    // A lone value on one of the next rows takes the label of this row: the row's only cell, or
    // the first of its labels the value fits.
    const std::vector<FieldLabel> field_labels = row_labels(lines[k].text, row, labels.columns, options);
    if (field_labels.empty()) continue;
    for (std::size_t j = k + 1; j < lines.size() && j <= k + kLabelValueLookahead; ++j) {
      const std::string_view whole = lines[j].text;
      if (text::trim(whole).empty() || is_separator_row(whole)) continue;
      const auto value = lone_cell(whole);
      if (!value || value->empty()) break;
      for (const FieldLabel& label : field_labels) {
        if (!field_value_valid(label, *value, options)) continue;
        const std::size_t a = text::code_point_count(whole.substr(0, offset_in(whole, *value)));
        push(j, label.kind, a, a + text::code_point_count(*value));
        break;
      }
      break;
    }
  }

  // Removal depends only on the whole list, so sorting first (stable) changes nothing.
  std::stable_sort(findings.begin(), findings.end(), [](const DocFinding& x, const DocFinding& y) {
    return x.para != y.para ? x.para < y.para : x.a < y.a;
  });
  const std::vector<bool> covered = covered_findings(findings);
  std::vector<DocFinding> kept;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (covered[i]) continue;
    if (!kept.empty() && same_range(kept.back(), findings[i])) continue;
    kept.push_back(std::move(findings[i]));
  }
  fill_previews(paragraphs, kept);
  return kept;
}

}  // namespace velmora::pii
