/*
 * Opens the package with libzip and turns its XML parts into plain structs that own their data, so
 * nothing points back into the archive once reading ends. The workbook part and its relationships
 * come first, because they say which part holds each sheet. Shared strings and styles are loaded
 * next into vectors, since cells refer to both by position. Each sheet is then read in workbook
 * order and its cells resolved against those vectors. One unreadable sheet fails the whole read,
 * while missing strings or styles do not.
 */
#pragma once
// Reads back an XLSX file as a spreadsheet program would see it, straight from its parts (libzip
// and pugixml, apart from the writer and from our own spreadsheet reader): sheet names in order,
// each cell's type, value and style, column widths and the frozen pane.
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace velmora::testing {

// Every cell carries its own copy. A cell whose style index has no entry keeps these defaults, so
// its number_format is "" and not "General".
struct XlsxStyle {
  bool bold = false;
  std::string font_rgb;     // "FFFFFFFF" as stored, "" when none
  std::string fill_rgb;     // fgColor of a solid fill, "" when none
  std::string horizontal;   // alignment, "" when none
  std::string number_format;  // the format code, "General" when none
  std::string vertical;       // alignment, "" when none
  bool wrap = false;
  double font_size = 0;
  std::string border;  // "{left},{right},{top},{bottom}" styles, "" when the cell has no border
};

// `type` decides which of `text` and `number` means anything. A cell stored with a style but no
// value is still in the map, as kBlank.
struct XlsxCell {
  enum class Type { kText, kNumber, kBlank } type = Type::kBlank;
  std::string text;
  double number = 0;
  XlsxStyle style;
};

struct XlsxSheet {
  std::string name;
  std::map<std::pair<int, int>, XlsxCell> cells;  // (row, col) from 0
  // Only columns covered by a stored width have an entry.
  std::map<int, double> widths;                   // column from 0 → width in character units
  std::optional<std::pair<int, int>> frozen;      // (rows, cols) kept in view
  std::vector<std::string> merges;                // "A1:B2", in stored order
  std::string autofilter;                         // its range, "" when none

  // nullptr means the sheet stores no such cell, which differs from a stored kBlank one. The
  // pointer goes into `cells` and lives no longer than the sheet.
  const XlsxCell* at(int row, int col) const {
    const auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
  // One past the highest row that holds a cell, blank ones included: cells in rows 0 and 4 alone
  // give 5.
  int row_count() const {
    int n = 0;
    for (const auto& [rc, cell] : cells) n = std::max(n, rc.first + 1);
    return n;
  }
  // The texts of one row as a spreadsheet shows them, numbers in their shortest form.
  std::vector<std::string> row_texts(int row) const {
    std::vector<std::string> out;
    for (const auto& [rc, cell] : cells) {
      if (rc.first != row) continue;
      // Grows only as far as the row's last stored cell, so gaps become empty strings: cells in
      // columns 0 and 2 give three texts, the middle one "".
      if (static_cast<int>(out.size()) <= rc.second) out.resize(static_cast<std::size_t>(rc.second) + 1);
      if (cell.type == XlsxCell::Type::kText) out[static_cast<std::size_t>(rc.second)] = cell.text;
      if (cell.type == XlsxCell::Type::kNumber) {
        char buf[64];
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 1200.0 as
        // 1200.
        std::snprintf(buf, sizeof buf, "%.15g", cell.number);
        out[static_cast<std::size_t>(rc.second)] = buf;
      }
    }
    return out;
  }
};

struct XlsxBook {
  std::vector<XlsxSheet> sheets;
  // The pointer goes into `sheets`, so the book must outlive it and the vector must stay unchanged
  // while it is used.
  const XlsxSheet* sheet(const std::string& name) const {
    for (const auto& s : sheets) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
};

namespace detail_xlsx {

// Reads a whole entry into memory. A missing entry and a failed read both give nullopt, which
// parse() then turns into false.
inline std::optional<std::string> part(zip_t* zip, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(zip, name.c_str(), 0, &st) != 0) return std::nullopt;
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (f == nullptr) return std::nullopt;
  std::string out(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t n = zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  // A short read counts as a failure, so a cut-off part never reaches the XML parser.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return std::nullopt;
  return out;
}

// load_buffer copies the text, so callers may pass the temporary that part() returns.
inline bool parse(pugi::xml_document& doc, const std::optional<std::string>& text) {
  return text && doc.load_buffer(text->data(), text->size());
}

// "B12" → (11, 1).
inline std::pair<int, int> cell_ref(std::string_view ref) {
  // Column letters are base 26 with digits from 1 to 26, not from 0: "AA" is 1 * 26 + 1 = 27,
  // column 26 once counted from 0.
  int col = 0;
  std::size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
  return {std::atoi(std::string(ref.substr(i)).c_str()) - 1, col - 1};
}

inline std::string inline_text(const pugi::xml_node& node) {
  std::string out;
  // Formatted text is split over several runs, each with its own t, so all of them are joined:
  // "Ab" and "cd" read as "Abcd".
  for (const auto& t : node.select_nodes(".//t")) out += t.node().text().get();
  return out;
}

// Built-in number format 0 is "General"; the writer only uses custom ones beyond it.
inline std::vector<XlsxStyle> read_styles(const std::optional<std::string>& xml) {
  pugi::xml_document doc;
  std::vector<XlsxStyle> out;
  // Without styles the list is empty and every cell keeps the default style.
  if (!parse(doc, xml)) return out;
  const auto sheet = doc.child("styleSheet");
  std::map<int, std::string> formats;
  for (const auto& f : sheet.child("numFmts").children("numFmt")) {
    formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  }
  // An xf names its font, fill and border by position, so these lists must keep the stored order.
  // The nodes are handles into `doc` and must not outlive it.
  std::vector<pugi::xml_node> fonts, fills, borders;
  for (const auto& f : sheet.child("fonts").children("font")) fonts.push_back(f);
  for (const auto& b : sheet.child("borders").children("border")) borders.push_back(b);
  for (const auto& f : sheet.child("fills").children("fill")) fills.push_back(f);
  for (const auto& xf : sheet.child("cellXfs").children("xf")) {
    XlsxStyle s;
    // A missing attribute reads as 0, the first entry. A negative one becomes a huge unsigned
    // number and fails the bounds check.
    const auto font = static_cast<std::size_t>(xf.attribute("fontId").as_int());
    if (font < fonts.size()) {
      s.bold = static_cast<bool>(fonts[font].child("b"));
      s.font_rgb = fonts[font].child("color").attribute("rgb").value();
      s.font_size = fonts[font].child("sz").attribute("val").as_double();
    }
    const auto border = static_cast<std::size_t>(xf.attribute("borderId").as_int());
    if (border < borders.size()) {
      const auto b = borders[border];
      // A side without a style adds an empty string, so a thin bottom line alone gives ",,,thin".
      const std::string sides = std::string(b.child("left").attribute("style").value()) + "," +
                                b.child("right").attribute("style").value() + "," +
                                b.child("top").attribute("style").value() + "," +
                                b.child("bottom").attribute("style").value();
      if (sides != ",,,") s.border = sides;
    }
    s.vertical = xf.child("alignment").attribute("vertical").value();
    s.wrap = xf.child("alignment").attribute("wrapText").as_bool();
    const auto fill = static_cast<std::size_t>(xf.attribute("fillId").as_int());
    if (fill < fills.size()) {
      const auto pattern = fills[fill].child("patternFill");
      if (std::string(pattern.attribute("patternType").value()) == "solid") {
        s.fill_rgb = pattern.child("fgColor").attribute("rgb").value();
      }
    }
    s.horizontal = xf.child("alignment").attribute("horizontal").value();
    const int fmt = xf.attribute("numFmtId").as_int();
    // A custom id gives its code. An id with no stored code is given as its number, so a built-in
    // 14 reads as "14".
    s.number_format = fmt == 0 ? "General" : (formats.count(fmt) ? formats[fmt] : std::to_string(fmt));
    // Exactly one style per xf, in order, because a cell's `s` attribute is the position in this
    // list.
    out.push_back(s);
  }
  return out;
}

}  // namespace detail_xlsx

// The workbook at `path`, or nullopt when it is not a readable XLSX package.
inline std::optional<XlsxBook> read_xlsx_back(const std::filesystem::path& path) {
  using namespace detail_xlsx;
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (zip == nullptr) return std::nullopt;
  // Releases the archive on every return path, the early failures included. zip_discard closes it
  // without writing anything.
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{zip};

  pugi::xml_document workbook, rels, strings_doc;
  if (!parse(workbook, part(zip, "xl/workbook.xml")) || !parse(rels, part(zip, "xl/_rels/workbook.xml.rels"))) {
    return std::nullopt;
  }
  std::vector<std::string> strings;
  // This part is optional: a workbook with only inline strings or numbers can do without it.
  if (parse(strings_doc, part(zip, "xl/sharedStrings.xml"))) {
    for (const auto& si : strings_doc.child("sst").children("si")) strings.push_back(inline_text(si));
  }
  const std::vector<XlsxStyle> styles = read_styles(part(zip, "xl/styles.xml"));
  std::map<std::string, std::string> targets;
  for (const auto& r : rels.child("Relationships").children("Relationship")) {
    targets[r.attribute("Id").value()] = r.attribute("Target").value();
  }

  XlsxBook book;
  for (const auto& s : workbook.child("workbook").child("sheets").children("sheet")) {
    XlsxSheet sheet;
    sheet.name = s.attribute("name").value();
    pugi::xml_document doc;
    // Targets are taken as relative to the xl folder: "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml".
    if (!parse(doc, part(zip, "xl/" + targets[s.attribute("r:id").value()]))) return std::nullopt;
    const auto ws = doc.child("worksheet");
    for (const auto& row : ws.child("sheetData").children("row")) {
      for (const auto& c : row.children("c")) {
        XlsxCell cell;
        const std::string type = c.attribute("t").value();
        const auto style = static_cast<std::size_t>(c.attribute("s").as_int());
        if (style < styles.size()) cell.style = styles[style];
        if (type == "s") {
          cell.type = XlsxCell::Type::kText;
          // The value of a shared string cell is an index into `strings`, not the text itself. An
          // index past the end gives "".
          const auto i = static_cast<std::size_t>(c.child("v").text().as_int());
          cell.text = i < strings.size() ? strings[i] : "";
        } else if (type == "inlineStr" || type == "str") {
          cell.type = XlsxCell::Type::kText;
          // A formula's text result sits in v, while an inline string has its own `is` element.
          cell.text = type == "str" ? c.child("v").text().get() : inline_text(c.child("is"));
        } else if (c.child("v")) {
          // Reached for any other cell with a v. One without a v stays kBlank but keeps its style.
          cell.type = XlsxCell::Type::kNumber;
          cell.number = c.child("v").text().as_double();
        }
        sheet.cells[cell_ref(c.attribute("r").value())] = cell;
      }
    }
    // Stored widths carry the program's cell padding: 5 pixels over 7-pixel digits.
    for (const auto& col : ws.child("cols").children("col")) {
      // A stored 10.71 gives (74.97 - 5) / 7 = 9.9957, which rounds to 10 at two decimals.
      const double chars = std::round((col.attribute("width").as_double() * 7 - 5) / 7 * 100) / 100;
      // `min` and `max` count from 1 and include both ends: 2 to 4 fills keys 1 to 3.
      for (int i = col.attribute("min").as_int(); i <= col.attribute("max").as_int(); ++i) sheet.widths[i - 1] = chars;
    }
    const auto pane = ws.child("sheetViews").child("sheetView").child("pane");
    if (pane && std::string(pane.attribute("state").value()) == "frozen") {
      // ySplit counts rows and xSplit columns, and a missing one reads as 0, so a frozen heading
      // row alone gives (1, 0).
      sheet.frozen = std::pair{pane.attribute("ySplit").as_int(), pane.attribute("xSplit").as_int()};
    }
    for (const auto& m : ws.child("mergeCells").children("mergeCell")) sheet.merges.push_back(m.attribute("ref").value());
    sheet.autofilter = ws.child("autoFilter").attribute("ref").value();
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

}  // namespace velmora::testing
