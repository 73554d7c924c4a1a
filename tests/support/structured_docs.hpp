/*
 * Turns one tree of paragraph and table descriptions into the bytes of an HWPX package or an HWP 5
 * file. Each format has a pair of functions that call each other: the paragraph writer hands a
 * held table to the table writer, which hands the caption and cell bodies back, so tables nest as
 * deep as the description does. HWPX shows that nesting by XML elements, HWP 5 by a level number
 * that grows on the way down. Both entry points also write the shape list that the paragraphs'
 * outline numbers point into.
 */
#pragma once
// One document described once and written both as HWPX and as HWP 5, through the two builders:
// paragraphs with outline levels, tables with a caption, header cells, spans and nested tables.
// Paragraph shape 0 is body text; shape k (1..7) is the outline heading of level k.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"

namespace velmora::testing {

// Declared early because the types refer to each other: a paragraph points to a table, whose cells
// hold paragraphs. A shared_ptr member accepts the incomplete type.
struct TableSpec;

// A paragraph: its text, its outline level (0 for body text) and the table it holds, if any.
struct ParaSpec {
  std::string text;
  unsigned outline = 0;
  // Null when there is no table. Copies of a paragraph share one table, so a change through one
  // copy shows in the others.
  std::shared_ptr<TableSpec> table;
};

// Row and column count from 0. Positions covered by a span get no cell of their own: under a cell
// at row 1, column 0 with row_span 2, row 2 starts at column 1.
struct CellSpec {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::uint32_t row_span = 1;
  std::uint32_t column_span = 1;
  std::vector<ParaSpec> body;
  bool header = false;
};

struct TableSpec {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  // Unset writes no caption at all; an empty vector still writes a caption element or record,
  // without paragraphs.
  std::optional<std::vector<ParaSpec>> caption;
  std::vector<CellSpec> cells;
};

inline std::vector<ParaSpec> texts(std::initializer_list<std::string> items) {
  std::vector<ParaSpec> out;
  for (const std::string& t : items) out.push_back(ParaSpec{t});
  return out;
}

inline ParaSpec heading(unsigned level, std::string text) { return ParaSpec{std::move(text), level}; }

inline ParaSpec table_para(TableSpec table, std::string text = "") {
  return ParaSpec{std::move(text), 0, std::make_shared<TableSpec>(std::move(table))};
}

// ---- HWPX ---------------------------------------------------------------------------------------

inline std::string hwpx_outline_header() {
  std::string shapes = "<hh:paraPr id=\"0\"><hh:heading type=\"NONE\" idRef=\"0\" level=\"0\"/></hh:paraPr>";
  for (unsigned k = 1; k <= 7; ++k) {
    // Levels in the file count from 0, so shape 3 gets level="2".
    shapes += "<hh:paraPr id=\"" + std::to_string(k) + "\"><hh:heading type=\"OUTLINE\" idRef=\"0\" level=\"" +
              std::to_string(k - 1) + "\"/></hh:paraPr>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><hh:head xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\">"
         "<hh:refList><hh:paraProperties itemCnt=\"8\">" + shapes + "</hh:paraProperties></hh:refList></hh:head>";
}

inline std::string hwpx_paras(const std::vector<ParaSpec>& paras);

inline std::string hwpx_table(const TableSpec& table) {
  std::string out = "<hp:tbl rowCnt=\"" + std::to_string(table.rows) + "\" colCnt=\"" + std::to_string(table.columns) +
                    "\"><hp:sz width=\"100\" height=\"100\"/>";
  if (table.caption) out += "<hp:caption side=\"TOP\"><hp:subList>" + hwpx_paras(*table.caption) + "</hp:subList></hp:caption>";
  // Cells go into the row of their address, in the order given.
  std::uint32_t rows = 0;
  // The row elements follow the highest cell address, not table.rows: cells in rows 0 and 2 alone
  // give three, the middle one empty.
  for (const CellSpec& cell : table.cells) rows = std::max(rows, cell.row + 1);
  for (std::uint32_t r = 0; r < rows; ++r) {
    out += "<hp:tr>";
    for (const CellSpec& cell : table.cells) {
      if (cell.row != r) continue;
      out += std::string("<hp:tc header=\"") + (cell.header ? "1" : "0") + "\"><hp:subList>" + hwpx_paras(cell.body) +
             "</hp:subList><hp:cellAddr colAddr=\"" + std::to_string(cell.column) + "\" rowAddr=\"" +
             std::to_string(cell.row) + "\"/><hp:cellSpan colSpan=\"" + std::to_string(cell.column_span) +
             "\" rowSpan=\"" + std::to_string(cell.row_span) + "\"/></hp:tc>";
    }
    out += "</hp:tr>";
  }
  return out + "</hp:tbl>";
}

inline std::string hwpx_paras(const std::vector<ParaSpec>& paras) {
  std::string out;
  for (const ParaSpec& p : paras) {
    std::string runs = hwpx_run(p.text);
    if (p.table) runs += "<hp:run charPrIDRef=\"0\">" + hwpx_table(*p.table) + "</hp:run>";
    out += hwpx_para(runs, p.outline);
  }
  return out;
}

inline std::vector<std::uint8_t> structured_hwpx(const std::vector<ParaSpec>& paras) {
  HwpxPackage package;
  package.header_xml = hwpx_outline_header();
  package.sections.emplace_back("Contents/section0.xml", hwpx_section_xml(hwpx_paras(paras)));
  return build_hwpx(package);
}

// ---- HWP 5 --------------------------------------------------------------------------------------

// Paragraph shapes 0..7: body text, then outline levels 1..7 (heading type 1 in bits 23-24, level
// 0..6 in bits 25-27).
inline HwpBytes hwp_outline_shapes() {
  HwpBytes out;
  for (std::uint32_t k = 0; k <= 7; ++k) {
    HwpBytes shape;
    // Shape 3, for instance, is (1 << 23) | (2 << 25) = 0x04800000.
    put_u32(shape, k == 0 ? 0 : (1u << 23) | ((k - 1) << 25));
    shape.resize(54, 0);
    const HwpBytes record = hwp_record(25, 0, shape);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// `more` must not be `out` itself, since a vector cannot insert a range of its own elements.
inline void append(HwpBytes& out, const HwpBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline HwpBytes hwp_paras(const std::vector<ParaSpec>& paras, std::uint32_t level);

// List header: paragraph count, two unused bytes, properties (bit 18: header cell).
inline HwpBytes hwp_list_header(std::size_t paragraphs, std::uint32_t properties) {
  HwpBytes out;
  put_u16(out, static_cast<std::uint32_t>(paragraphs));
  put_u16(out, 0);
  put_u32(out, properties);
  return out;
}

// `level` is that of the paragraph holding the table. The control goes one below it, the caption,
// table record and cells two below, so a table nested in a cell of a level 0 table has its control
// at level 3.
inline HwpBytes hwp_table(const TableSpec& table, std::uint32_t level) {
  HwpBytes out;
  HwpBytes control;
  put_u32(control, (std::uint32_t{'t'} << 24) | (std::uint32_t{'b'} << 16) | (std::uint32_t{'l'} << 8) | ' ');
  control.resize(46, 0);
  append(out, hwp_record(71, level + 1, control));
  // Caption and cells share record tag 72 and the same level, so the caption has to come before
  // the table record and the cells after it.
  if (table.caption) {
    HwpBytes caption = hwp_list_header(table.caption->size(), 0);
    caption.resize(caption.size() + 14, 0);
    append(out, hwp_record(72, level + 2, caption));
    append(out, hwp_paras(*table.caption, level + 2));
  }
  HwpBytes record;
  put_u32(record, 0);
  put_u16(record, table.rows);
  put_u16(record, table.columns);
  record.resize(record.size() + 10, 0);
  for (std::uint32_t r = 0; r < table.rows && r < 64; ++r) put_u16(record, 1000);
  put_u16(record, 0);
  put_u16(record, 0);
  append(out, hwp_record(77, level + 2, record));
  // Cells keep the order given, whereas the HWPX writer regroups them by row; list them row by row
  // to get the same order in both.
  for (const CellSpec& cell : table.cells) {
    HwpBytes header = hwp_list_header(cell.body.size(), cell.header ? (1u << 18) : 0);
    // Column goes before row here, the reverse of the order in CellSpec, and the spans follow the
    // same way.
    put_u16(header, cell.column);
    put_u16(header, cell.row);
    put_u16(header, cell.column_span);
    put_u16(header, cell.row_span);
    header.resize(header.size() + 18, 0);
    append(out, hwp_record(72, level + 2, header));
    append(out, hwp_paras(cell.body, level + 2));
  }
  return out;
}

inline HwpBytes hwp_paras(const std::vector<ParaSpec>& paras, std::uint32_t level) {
  HwpBytes out;
  for (const ParaSpec& p : paras) {
    std::u16string units = utf16(p.text);
    // The control in the text marks the table's place after the words; the table's records must
    // then follow this paragraph, before the next one starts.
    if (p.table) units += hwp_control(11, "tbl ");
    append(out, hwp_paragraph(units, level, static_cast<std::uint16_t>(p.outline)));
    if (p.table) append(out, hwp_table(*p.table, level));
  }
  return out;
}

inline std::vector<std::uint8_t> structured_hwp(const std::vector<ParaSpec>& paras, bool compressed = true) {
  HwpFile file;
  file.properties = compressed ? kHwpCompressed : 0;
  file.doc_info = hwp_outline_shapes();
  file.sections.emplace_back("Section0", hwp_paras(paras, 0));
  return build_hwp(file);
}

}  // namespace velmora::testing
