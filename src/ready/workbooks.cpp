/*
 * Writes two kinds of workbook: a list with one row per processed input, and a document's tables
 * with one sheet per table. Both writers follow the same path: create the book, register the
 * formats, fill the cells, then save as the last step. Each library result goes through one
 * helper, which turns a failure into the returned error, so the first failed step ends the
 * function before the save. For tables, spans are first cut to fit the merges already made on that
 * sheet, and column widths are gathered from the text while the cells are written.
 */
#include "ready/workbooks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "util/text.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;

namespace {

// On success `out` is left untouched; on failure it receives the error text built from the
// library's detail. Callers must return `out` at once, since the result they tested then holds no
// value.
template <class T>
bool step_failed(const xlsx::XlsxResult<T>& r, Result<void>& out) {
  if (r) return false;
  out = fail(fmt::format(fmt::runtime(xlsx::kBuildFailed), r.error().detail));
  return true;
}

// `Error` leaves the switch for the final return, so a value outside the listed cases also gets a
// text.
std::string status_text(ItemStatus status) {
  switch (status) {
    case ItemStatus::Ok: return "변환";
    case ItemStatus::NotRun: return "변환 안 함";
    case ItemStatus::Skipped: return "건너뜀";
    case ItemStatus::Empty: return "글 없음";
    case ItemStatus::Error: break;
  }
  return "못 읽음";
}

// For a converted document with findings, the count of each kind is joined into one note, which
// takes the place of `message`.
std::string check_note(const ReadyItemSummary& s) {
  // A document that failed shows why, whatever was found in it before.
  if (s.pii == 0 || s.status != ItemStatus::Ok) return s.message;
  std::string kinds;
  for (const auto& [label, n] : s.pii_by_kind) {
    if (!kinds.empty()) kinds += ", ";
    kinds += fmt::format("{} {}", label, n);
  }
  return fmt::format("개인정보 가림 ({}) — 빠진 곳이 없는지 확인", kinds);
}

// A rectangle of worksheet cells, both ends included.
struct CellArea {
  std::size_t first_row = 0;
  std::size_t first_col = 0;
  std::size_t last_row = 0;
  std::size_t last_col = 0;
  // Ends are inclusive, so areas that share only an edge row or column do overlap: rows 0-1 and
  // 1-2 both hold row 1.
  bool overlaps(const CellArea& o) const {
    return first_row <= o.last_row && o.first_row <= last_row && first_col <= o.last_col && o.first_col <= last_col;
  }
};

// The merge cut back so that it overlaps none made before (a workbook refuses overlapping merges):
// columns first, then rows; a cell inside an earlier merge keeps no span at all.
CellArea clip_merge(CellArea area, const std::vector<CellArea>& earlier) {
  // The top-left cell never moves; only the far ends shrink. With columns 1-3 wanted and column 3
  // taken in the same row, the result is columns 1-2.
  const auto clashes = [&](const CellArea& a) {
    return std::any_of(earlier.begin(), earlier.end(), [&](const CellArea& e) { return a.overlaps(e); });
  };
  while (area.last_col > area.first_col && clashes(area)) --area.last_col;
  while (area.last_row > area.first_row && clashes(area)) --area.last_row;
  return area;
}

// Display width of a line: ASCII 1, anything else 2.
std::size_t line_width(std::string_view line) {
  // The loop has no step of its own: it relies on `next_code_point` moving `pos` forward. Bytes
  // that give no code point count as 2.
  std::size_t w = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    const auto cp = text::next_code_point(line, pos);
    w += cp && *cp < 0x80 ? 1 : 2;
  }
  return w;
}

}  // namespace

Result<void> write_list_workbook(const fs::path& target, const std::vector<ReadyItemSummary>& files) {
  auto book = xlsx::Workbook::create(target);
  Result<void> out;
  if (step_failed(book, out)) return out;
  auto sheet = xlsx::set_sheet_name(*book, "목록");
  if (step_failed(sheet, out)) return out;
  const xlsx::Format header =
      book->add_format({.bold = true, .font_rgb = 0xFFFFFF, .fill_rgb = 0x0E7490, .center = true});
  struct Column {
    std::string_view title;
    double width;
  };
  // The order is fixed by the writes below: columns 0-6 take the texts, 7-10 the counts and 11 the
  // note. Adding or moving a column means changing those indexes and the filter's last column too.
  constexpr std::array<Column, 12> kColumns = {{{"파일", 40},
                                                {"형식", 7},
                                                {"결과", 9},
                                                {"제목", 40},
                                                {"문서번호", 16},
                                                {"날짜", 12},
                                                {"부서", 14},
                                                {"AI 질문용 카드", 14},
                                                {"표", 6},
                                                {"글자 수", 9},
                                                {"가린 개인정보", 12},
                                                {"확인할 점", 50}}};
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    if (step_failed(sheet->write_text(0, c, kColumns[c].title, &header), out)) return out;
    if (step_failed(sheet->set_column_width(c, kColumns[c].width), out)) return out;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // Row 0 holds the titles, so file 0 goes to row 1.
    const std::size_t r = i + 1;
    const std::array<std::string, 7> texts = {f.rel, f.format, status_text(f.status), f.title, f.doc_no, f.doc_date,
                                              f.department};
    for (std::size_t c = 0; c < texts.size(); ++c) {
      if (step_failed(sheet->write_text(r, c, texts[c]), out)) return out;
    }
    const std::array<std::uint64_t, 4> counts = {f.chunks, f.tables, f.chars, f.pii};
    for (std::size_t c = 0; c < counts.size(); ++c) {
      if (step_failed(sheet->write_number(r, 7 + c, static_cast<double>(counts[c])), out)) return out;
    }
    if (step_failed(sheet->write_text(r, 11, check_note(f)), out)) return out;
  }
  sheet->freeze_panes(1, 0);
  // The last row is `files.size()` because the titles take row 0: three files fill rows 1-3. An
  // empty list leaves the filter on the title row alone.
  if (step_failed(sheet->autofilter(0, 0, files.size(), 11), out)) return out;
  return xlsx::save_workbook_atomically(*book);
}

Result<void> write_table_workbook(const fs::path& target, const std::vector<DocTable>& tables) {
  auto book = xlsx::Workbook::create(target);
  Result<void> out;
  if (step_failed(book, out)) return out;
  const xlsx::Format caption = book->add_format({.bold = true, .font_size = 12});
  const xlsx::Format cell = book->add_format({.wrap = true, .top = true, .thin_border = true});
  const xlsx::Format head =
      book->add_format({.bold = true, .fill_rgb = 0xE2ECF5, .wrap = true, .top = true, .thin_border = true});
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const DocTable& table = tables[t];
    auto sheet = xlsx::set_sheet_name(*book, fmt::format("표{}", t + 1));
    if (step_failed(sheet, out)) return out;
    std::size_t start = 0;
    if (table.caption) {
      if (step_failed(sheet->write_text(0, 0, *table.caption, &caption), out)) return out;
      // The caption sits in row 0 and row 1 stays blank, so the table begins at row 2; without a
      // caption it begins at row 0.
      start = 2;
    }
    // Widest text seen so far in each column, measured in display units.
    std::vector<std::size_t> widths(table.cols, 0);
    std::vector<CellArea> merged;
    for (const auto& c : table.cells) {
      // The heading style follows the table's own first row, not the sheet's, so a caption above
      // does not shift it.
      const xlsx::Format* f = c.row == 0 ? &head : &cell;
      const std::size_t r = start + c.row;
      // Spans become inclusive ends, hence the minus 1: table row 1 spanning 2 rows under a
      // caption covers sheet rows 3-4. This needs spans of at least 1.
      const CellArea area = clip_merge({r, c.col, r + c.row_span - 1, std::size_t{c.col} + c.col_span - 1}, merged);
      if (area.last_row > area.first_row || area.last_col > area.first_col) {
        merged.push_back(area);
        if (step_failed(sheet->merge_range(area.first_row, area.first_col, area.last_row, area.last_col, c.text, f),
                        out)) {
          return out;
        }
      } else if (step_failed(sheet->write_text(r, c.col, c.text, f), out)) {
        return out;
      }
      // Text spanning several columns is left out, as it would widen its first column alone. The
      // bound check keeps a cell beyond `table.cols` from writing outside `widths`.
      if (c.col_span == 1 && c.col < widths.size()) {
        for (const auto line : text::split_lines(c.text)) widths[c.col] = std::max(widths[c.col], line_width(line));
      }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
      // Two units of padding, then limits of 8 and 60: a widest line of 3 gives 8, one of 20 gives
      // 22, one of 100 gives 60, where the wrapping cell format takes up the rest.
      const double w = static_cast<double>(std::clamp<std::size_t>(widths[c] + 2, 8, 60));
      if (step_failed(sheet->set_column_width(c, w), out)) return out;
    }
  }
  return xlsx::save_workbook_atomically(*book);
}

}  // namespace velmora::ready
