/*
 * Reads an XLSX workbook: the workbook, relationship and style parts are parsed into pugixml trees
 * at opening, while the string table and the sheets are pulled token by token as they inflate.
 * open_xlsx builds the reader and runs load(), which fills the sheet names, part paths, shared
 * texts, date styles and date mode. range() depends on that state and streams one sheet's part per
 * call, turning cells into typed values. Element depth drives both streaming loops: in a sheet,
 * rows are at 3, cells at 4 and their contents at 5 or deeper.
 */
#include "sheet/xlsx_reader.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>

#include "sheet/cell_cap.hpp"
#include "sheet/xml_pull.hpp"
#include "sheet/zip_parts.hpp"
#include "util/text.hpp"

namespace velmora::sheet {

namespace {

using detail::XmlPull;

// Element names compared without their namespace prefix ("x:c" is "c").
std::string_view local(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local(c) == name) return c;
  }
  // A null node is no error: pugixml walks it as one without children, so calls can be chained
  // unchecked.
  return {};
}

pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view n = a.name();
    const auto colon = n.find(':');
    if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == name) return a;
  }
  return {};
}

// No DTD is read: pugixml never loads external entities, and doctype nodes are skipped.
Result<pugi::xml_document> parse(const std::string& bytes, const std::string& part) {
  pugi::xml_document doc;
  // load_buffer copies the bytes, so the tree stays usable after the caller's buffer is gone;
  // read_xml relies on this.
  const auto parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(fmt::format(kDamaged, fmt::format("{}: {}", part, parsed.description())));
  return doc;
}

// A string item's text: its own <t>, or its rich runs joined; phonetic runs are left out.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text runs escape characters XML cannot carry as "_xHHHH_" (a carriage return is "_x000D_", and
// "_x005F_" is a literal underscore): each such escape becomes its character.
void append_unescaped(std::string& out, std::string_view s) {
  constexpr std::size_t kEscapeSize = 7;  // _xHHHH_
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '_' && i + kEscapeSize <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      char32_t cp = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6 && hex; ++k) {
        const int d = hex_digit(s[i + k]);
        hex = d >= 0;
        // A failed digit spoils cp, but hex is false by then and cp is dropped. For "_x0041_" cp
        // goes 0, 0, 4, 65, which is "A".
        cp = cp * 16 + static_cast<char32_t>(d);
      }
      if (hex) {
        // UTF-8 has no form for a lone surrogate, so U+FFFD stands in for it; a pair written as
        // two escapes gives two of them.
        text::append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'\uFFFD' : cp);
        // The result is not scanned again: "_x005F_x0041_" gives "_" and then the plain characters
        // "x0041_", so the text reads "_x0041_".
        i += kEscapeSize;
        continue;
      }
    }
    out += s[i++];
  }
}

// A string item's text as its tokens arrive: its own <t>, or the first <t> of each rich run,
// joined; phonetic runs are left out. Of each <t> only its first text counts.
class ItemText {
 public:
  // `depth`: the item element's (<si> or <is>).
  void start(std::size_t depth) {
    depth_ = depth;
    text_.clear();
    t_depth_ = 0;
    run_t_ = false;
  }
  void take(const XmlPull& xml, XmlPull::Token token) {
    const std::size_t d = xml.depth();
    if (token == XmlPull::Token::kOpen) {
      // With an si element at depth 2, a plain t is at 3 and a run's t at 4. A phonetic rPh at 3
      // sets no flag, so its t at 4 is passed by.
      if (d == depth_ + 1 && xml.local_name() == "t") t_depth_ = d;
      if (d == depth_ + 1 && xml.local_name() == "r") run_t_ = true;
      if (d == depth_ + 2 && run_t_ && xml.local_name() == "t") {
        run_t_ = false;
        t_depth_ = d;
      }
    } else if (token == XmlPull::Token::kText) {
      if (d == t_depth_) {
        append_unescaped(text_, xml.text());
        t_depth_ = 0;
      }
    } else if (token == XmlPull::Token::kClose) {
      // An empty t element sends no text, so its close has to drop the mark, or text in a later
      // element at the same depth would be taken. Likewise a run without a t must not leave run_t_
      // set for the phonetic run after it.
      if (d == t_depth_) t_depth_ = 0;
      if (d == depth_ + 1) run_t_ = false;
    }
  }
  const std::string& text() const { return text_; }

 private:
  std::size_t depth_ = 0;
  std::string text_;
  std::size_t t_depth_ = 0;  // the <t> whose first text is still to come; 0 for none
  bool run_t_ = false;  // the run's first <t> is still to come
};

// The value the tree parser gave an unsigned attribute: 0 when absent or negative, the largest
// value past it.
unsigned attribute_uint(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view v = *value;
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  if (!v.empty() && v.front() == '-') return 0;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  const bool hex = v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  if (hex) v.remove_prefix(2);
  std::uint64_t n = 0;
  for (const char c : v) {
    const int d = hex ? hex_digit(c) : (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1);
    if (d < 0) break;
    // Capping at every digit holds n at or below 4294967295, so the next multiplication fits in 64
    // bits however long the text is.
    n = std::min<std::uint64_t>(n * (hex ? 16 : 10) + static_cast<std::uint64_t>(d), UINT32_MAX);
  }
  return static_cast<unsigned>(n);
}

// "BC12" -> zero-based row 11, column 54; none past XFD1048576 or when malformed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    // Letters are digits 1 to 26 in base 26: for "BC", B gives 2, then 2 * 26 + 3 = 55, made
    // zero-based as 54 below.
    col = col * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    // Testing inside the loop also keeps a long run of letters from overflowing col.
    if (col > kSheetColLimit) return std::nullopt;
    ++i;
  }
  std::uint64_t row = 0;
  const std::size_t digits = i;
  while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
    row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (row > kSheetRowLimit) return std::nullopt;
    ++i;
  }
  // Refuses a missing letter or digit part, row 0, and anything left over, as in "12", "BC", "A0"
  // or "A1:B2".
  if (col == 0 || row == 0 || i == digits || i != ref.size()) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  // from_chars ignores the locale and must use up the whole text: "1.5E3" is a number, while "12
  // kg", a leading "+" or a value out of double's range is not.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Workbook-relative targets: "worksheets/sheet1.xml" lives under "xl/"; "/xl/..." is from the root.
std::string resolve_target(std::string target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  std::string base = "xl";
  // The base is one level deep, so the first "../" reaches the root: "../xl/a.xml" becomes
  // "xl/a.xml"; further ones are dropped.
  while (target.rfind("../", 0) == 0) {
    target = target.substr(3);
    base.clear();
  }
  return base.empty() ? target : base + "/" + target;
}

// Keeps the open ZIP and the tables built by load(), which must succeed before range() is called.
// range() is const and keeps its scan state in locals.
class XlsxReader final : public WorkbookReader {
 public:
  XlsxReader(ZipParts zip, ReadLimits limits) : zip_(std::move(zip)), limits_(limits) {}

  Result<void> load() {
    auto workbook = read_xml("xl/workbook.xml");
    if (!workbook) return fail(workbook.error());
    const pugi::xml_node root = workbook->document_element();
    const std::string_view date1904 = attr(child(root, "workbookPr"), "date1904").value();
    date1904_ = date1904 == "1" || date1904 == "true";

    std::map<std::string, std::string> targets;
    if (zip_.has("xl/_rels/workbook.xml.rels")) {
      auto rels = read_xml("xl/_rels/workbook.xml.rels");
      if (!rels) return fail(rels.error());
      for (pugi::xml_node rel : rels->document_element().children()) {
        if (local(rel) == "Relationship") targets[rel.attribute("Id").value()] = resolve_target(rel.attribute("Target").value());
      }
    }
    for (pugi::xml_node sheet : child(root, "sheets").children()) {
      if (local(sheet) != "sheet") continue;
      auto target = targets.find(attr(sheet, "id").value());  // r:id
      names_.emplace_back(sheet.attribute("name").value());
      // names_ and parts_ grow together, so one index serves both. A sheet whose relationship is
      // missing is still listed, and the failure waits until range() asks for it, leaving the
      // other sheets readable.
      parts_.push_back(target == targets.end() ? std::string{} : target->second);
    }
    if (auto r = load_shared_strings(); !r) return r;
    return load_styles();
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<CellRange> range(std::size_t index) const override {
    // Precondition: index is below sheet_names().size().
    const std::string& part = parts_[index];
    if (part.empty() || !zip_.has(part)) return fail(fmt::format(kDamaged, names_[index] + " 시트 없음"));
    return read_range(part);
  }

 private:
  // Where the sheet's tokens are: the rows are in the root's first <sheetData>.
  enum class Place { kBefore, kSheetData, kAfter };

  // One <c> as its tokens arrive.
  struct CellScan {
    std::uint32_t row = 0, col = 0;
    std::string type;
    unsigned style = 0;
    bool in_cell = false;
    bool v_seen = false, in_v = false, v_taken = false;
    std::string v;
    bool is_seen = false, in_is = false;
    ItemText inline_text;
  };

  // The sheet's cells, read as the part inflates. A fault in the cells is kept and the part read
  // on to its end, so that a part too large or not well formed reports that first, as it did when
  // the part was read and parsed whole before its cells were walked.
  Result<CellRange> read_range(const std::string& part) const {
    auto stream = zip_.stream(part, limits_.max_part_bytes);
    if (!stream) return fail(stream.error());
    XmlPull xml([&stream](char* out, std::size_t size) { return stream->read_some(out, size); }, part);
    CellRange::Builder cells(limits_);
    std::optional<std::string> refused;
    Place place = Place::kBefore;
    bool in_row = false;
    // Positions for rows and cells without an "r": after r="5" row_index is 4 and next_row 5, so
    // an unnumbered row that follows is the sheet's sixth.
    std::uint32_t next_row = 0, row_index = 0, next_col = 0;
    CellScan c;
    for (;;) {
      auto token = xml.next();
      if (!token) return fail(token.error());
      if (*token == XmlPull::Token::kEnd) break;
      if (refused || place == Place::kAfter) continue;
      const std::size_t depth = xml.depth();
      if (place == Place::kBefore) {
        if (*token == XmlPull::Token::kOpen && depth == 2 && xml.local_name() == "sheetData") place = Place::kSheetData;
        if (*token == XmlPull::Token::kClose && depth == 1) place = Place::kAfter;
        continue;
      }
      if (depth == 2) {
        if (*token == XmlPull::Token::kClose) place = Place::kAfter;
        continue;
      }
      if (depth == 3) {
        if (*token == XmlPull::Token::kText) continue;
        in_row = *token == XmlPull::Token::kOpen && xml.local_name() == "row";
        if (!in_row) continue;
        row_index = next_row;
        if (const auto r = xml.attribute("r")) {
          // strtoull needs a terminated string, which a view does not promise. Text without
          // leading digits gives 0 and "-1" wraps to a huge value, so both are refused by the
          // range test.
          const unsigned long long n = std::strtoull(std::string(*r).c_str(), nullptr, 10);
          if (n == 0 || n > kSheetRowLimit) {
            refused = fmt::format(kDamaged, fmt::format("행 번호 {}", *r));
            continue;
          }
          row_index = static_cast<std::uint32_t>(n - 1);
        }
        next_row = row_index + 1;
        next_col = 0;
        continue;
      }
      if (!in_row) continue;
      if (depth == 4 && *token == XmlPull::Token::kOpen) {
        c.in_cell = xml.local_name() == "c";
        if (!c.in_cell) continue;
        if (auto r = start_cell(xml, row_index, next_col, c); !r) {
          refused = r.error();
          continue;
        }
        // Follows the cell's own position: after "C3" a cell without a reference lands in column
        // D.
        next_col = c.col + 1;
        continue;
      }
      if (!c.in_cell) continue;
      if (depth == 4 && *token == XmlPull::Token::kClose) {
        c.in_cell = false;
        // Stored at the close, because the type and the contents must be complete before a value
        // can be chosen. An empty c element gets here too.
        if (!add_cell(c, cells)) refused = too_many_cells(limits_);
        continue;
      }
      take_in_cell(xml, *token, c);
    }
    if (refused) return fail(std::move(*refused));
    return std::move(cells).finish();
  }

  // Places the cell and clears what the cell before it left in c, which is reused for the whole
  // sheet. The cell's own reference wins over the running row and column.
  static Result<void> start_cell(const XmlPull& xml, std::uint32_t row, std::uint32_t next_col, CellScan& c) {
    c.row = row;
    c.col = next_col;
    if (const auto ref = xml.attribute("r")) {
      const auto place = parse_ref(*ref);
      if (!place) return fail(fmt::format(kDamaged, fmt::format("셀 위치 {}", *ref)));
      c.row = place->first;
      c.col = place->second;
    }
    // Matters for cells without a reference, as parse_ref has bounded the others: one following
    // XFD would get column 16384.
    if (c.col >= kSheetColLimit) return fail(fmt::format(kDamaged, "열이 XFD 를 넘습니다"));
    // Copied, because next() clears the attributes while the cell is still being read.
    c.type = xml.attribute("t").value_or("");
    c.style = attribute_uint(xml.attribute("s"));
    c.v_seen = c.in_v = c.v_taken = false;
    c.v.clear();
    c.is_seen = c.in_is = false;
    // Five is the depth of the is element: worksheet 1, sheetData 2, row 3, c 4.
    c.inline_text.start(5);
    return {};
  }

  // What is inside a <c>: its first <v>'s first text, its first <is>.
  static void take_in_cell(const XmlPull& xml, XmlPull::Token token, CellScan& c) {
    const std::size_t depth = xml.depth();
    if (depth == 5 && token == XmlPull::Token::kOpen) {
      if (!c.v_seen && xml.local_name() == "v") c.v_seen = c.in_v = true;
      if (!c.is_seen && xml.local_name() == "is") c.is_seen = c.in_is = true;
      return;
    }
    if (depth == 5 && token == XmlPull::Token::kClose) {
      c.in_v = c.in_is = false;
      return;
    }
    if (depth == 5 && token == XmlPull::Token::kText && c.in_v && !c.v_taken) {
      c.v = xml.text();
      c.v_taken = true;
    }
    if (c.in_is) c.inline_text.take(xml, token);
  }

  // False once the cap is reached.
  bool add_cell(const CellScan& c, CellRange::Builder& cells) const {
    const std::string_view type = c.type;
    // Comes before the test for a v element, since an inline text lives in the is element and
    // needs no v.
    if (type == "inlineStr") return cells.add_text(c.row, c.col, c.inline_text.text());
    // A cell with a style but no value is left out, and true lets the reading go on.
    if (!c.v_seen) return true;
    const std::string_view text = c.v;
    if (type == "s") {
      const unsigned long index = std::strtoul(c.v.c_str(), nullptr, 10);
      // An index past the table drops the cell without stopping the sheet.
      return index < shared_count() ? cells.add_shared(c.row, c.col, index, shared(index)) : true;
    }
    if (type == "str") return cells.add_text(c.row, c.col, text);
    if (type == "b") return cells.add(c.row, c.col, text == "1" || text == "true");
    if (type == "e") return cells.add(c.row, c.col, CellError{std::string(text)});
    if (type == "d") return cells.add(c.row, c.col, IsoDateTime{std::string(text)});
    const auto number = parse_number(text);
    if (!number) return cells.add_text(c.row, c.col, text);
    // A style index past the list counts as an ordinary number format.
    if (c.style < date_styles_.size() && date_styles_[c.style]) return cells.add_serial(c.row, c.col, *number, date1904_);
    return cells.add_number(c.row, c.col, *number);
  }

  Result<pugi::xml_document> read_xml(const std::string& part) const {
    auto bytes = zip_.read(part, limits_.max_part_bytes);
    if (!bytes) return fail(bytes.error());
    return parse(*bytes, part);
  }

  std::size_t shared_count() const { return shared_ends_.size(); }
  std::string_view shared(std::size_t index) const {
    // Item i runs from the end of item i - 1 to its own end. For "ab", "" and "cde" the ends are
    // 2, 2 and 5, so item 1 is empty and item 2 is [2, 5). index must be below shared_count().
    const std::size_t start = index == 0 ? 0 : shared_ends_[index - 1];
    return std::string_view(shared_texts_).substr(start, shared_ends_[index] - start);
  }

  // The string table, read as it inflates: the root's <si> items, their texts end to end.
  Result<void> load_shared_strings() {
    const std::string part = "xl/sharedStrings.xml";
    if (!zip_.has(part)) return {};
    auto stream = zip_.stream(part, limits_.max_part_bytes);
    if (!stream) return fail(stream.error());
    XmlPull xml([&stream](char* out, std::size_t size) { return stream->read_some(out, size); }, part);
    ItemText item;
    bool in_root = true, in_item = false;
    for (;;) {
      auto token = xml.next();
      if (!token) return fail(token.error());
      if (*token == XmlPull::Token::kEnd) break;
      if (!in_root) continue;
      const std::size_t depth = xml.depth();
      // Reading goes on to the part's end after the root closes, so damage there is still
      // reported.
      if (depth == 1 && *token == XmlPull::Token::kClose) in_root = false;
      if (depth == 2 && *token == XmlPull::Token::kOpen) {
        in_item = xml.local_name() == "si";
        if (in_item) item.start(2);
      } else if (depth == 2 && *token == XmlPull::Token::kClose) {
        if (in_item) {
          shared_texts_ += item.text();
          // An empty item adds an end as well, because cells name items by their place among the
          // si elements.
          shared_ends_.push_back(shared_texts_.size());
        }
        in_item = false;
      } else if (in_item) {
        item.take(xml, *token);
      }
    }
    shared_texts_.shrink_to_fit();
    shared_ends_.shrink_to_fit();
    return {};
  }

  Result<void> load_styles() {
    // Without styles date_styles_ stays empty and numbers stay plain numbers.
    if (!zip_.has("xl/styles.xml")) return {};
    auto doc = read_xml("xl/styles.xml");
    if (!doc) return fail(doc.error());
    const pugi::xml_node root = doc->document_element();
    std::map<int, std::string> codes;
    for (pugi::xml_node f : child(root, "numFmts").children()) {
      if (local(f) == "numFmt") codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node xf : child(root, "cellXfs").children()) {
      if (local(xf) != "xf") continue;
      const int id = xf.attribute("numFmtId").as_int();
      auto code = codes.find(id);
      // One entry per xf, in file order, because a cell's "s" is an index into this list. An id
      // with no code in numFmts is judged with an empty code.
      date_styles_.push_back(is_date_format(id, code == codes.end() ? std::string{} : code->second));
    }
    return {};
  }

  ZipParts zip_;
  ReadLimits limits_;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  std::string shared_texts_;
  std::vector<std::size_t> shared_ends_;  // where each item's text ends in `shared_texts_`
  std::vector<bool> date_styles_;
};

}  // namespace

// A file that cannot be opened as a ZIP is reported as no workbook, while faults found by load()
// keep their own message. The Workbook takes over the reader and with it the open ZIP.
Result<Workbook> open_xlsx(const std::filesystem::path& path, const ReadLimits& limits) {
  auto zip = ZipParts::open(path);
  if (!zip) return fail(kNotWorkbook);
  auto reader = std::make_unique<XlsxReader>(std::move(*zip), limits);
  if (auto loaded = reader->load(); !loaded) return fail(loaded.error());
  return Workbook(std::move(reader));
}

}  // namespace velmora::sheet
