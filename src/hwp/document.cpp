// Parse: the document reader (doc_text.hpp) opens the file (with its caps and messages), the format's structure
// reader walks the sections, and every table is checked against its declared size.
#include <algorithm>
#include <cstring>

#include "hwp/doc_text.hpp"
#include "hwp/hwp.hpp"
#include "hwp/raw_items.hpp"
#include "util/text.hpp"

namespace velmora::hwp {
namespace detail {
namespace {

constexpr std::uint64_t kMaxCount = 65535;

// Clamps instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
std::uint16_t saturate(std::uint64_t v) { return static_cast<std::uint16_t>(std::min(v, kMaxCount)); }

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

void append_line(std::string& out, std::string_view line) {
  // The break goes before a line, not after it, so the text has no trailing newline.
  if (!out.empty()) out += '\n';
  out += line;
}

// Paragraph texts one per line; a nested table gives its cell texts, one per line.
void list_text(const RawList& list, std::string& out) {
  for (const RawItem& item : list) {
    if (!item.table) {
      if (!is_blank(item.text)) append_line(out, item.text);
      continue;
    }
    // Each cell is gathered in a string of its own, so a cell that is blank as a whole adds no
    // line; tables nested deeper recurse through the same path.
    for (const RawCell& cell : item.table->cells) {
      std::string text;
      list_text(cell.body, text);
      if (!is_blank(text)) append_line(out, text);
    }
  }
}

// Turns a raw table into one whose cells lie inside the declared grid, when rows and columns are
// both above zero. Without a declared size there is nothing to check against, and cells keep their
// saturated places and spans.
HwpTable check_table(const RawTable& raw) {
  HwpTable table;
  table.rows = saturate(raw.rows);
  table.columns = saturate(raw.columns);
  if (raw.has_caption) {
    std::string caption;
    list_text(raw.caption, caption);
    table.caption = std::move(caption);
  }
  const bool sized = table.rows > 0 && table.columns > 0;
  for (const RawCell& raw_cell : raw.cells) {
    // Drops cells outside the grid. This also keeps the subtractions below at 1 or more, so a
    // clipped span cannot reach zero or wrap around.
    if (sized && (raw_cell.row >= table.rows || raw_cell.column >= table.columns)) continue;
    HwpCell cell;
    cell.row = saturate(raw_cell.row);
    cell.column = saturate(raw_cell.column);
    // A span of 0 counts as 1, since a cell covers at least its own place.
    std::uint64_t row_span = std::max<std::uint64_t>(raw_cell.row_span, 1);
    std::uint64_t column_span = std::max<std::uint64_t>(raw_cell.column_span, 1);
    if (sized) {
      // Clips a span at the table's edge: with 3 rows, a cell in row 2 that spans 5 gets min(5, 3
      // - 2) = 1.
      row_span = std::min<std::uint64_t>(row_span, table.rows - cell.row);
      column_span = std::min<std::uint64_t>(column_span, table.columns - cell.column);
    }
    cell.row_span = saturate(row_span);
    cell.column_span = saturate(column_span);
    cell.header = raw_cell.header;
    list_text(raw_cell.body, cell.text);
    table.cells.push_back(std::move(cell));
  }
  return table;
}

}  // namespace

HwpDocument assemble(RawList body) {
  HwpDocument doc;
  for (RawItem& item : body) {
    if (item.table) {
      // The block takes its index before the table is pushed, so tables.size() is the place the
      // table is about to get.
      doc.blocks.push_back(HwpBlock{.kind = HwpBlock::Kind::Table, .table = doc.tables.size()});
      doc.tables.push_back(check_table(*item.table));
    } else if (item.level > 0) {
      const std::string_view heading = text::trim(item.text);
      // Blank headings and paragraphs give no block; only the heading's text is stored trimmed.
      if (!heading.empty()) {
        doc.blocks.push_back(HwpBlock{.kind = HwpBlock::Kind::Heading, .text = std::string(heading), .level = item.level});
      }
    } else if (!is_blank(item.text)) {
      doc.blocks.push_back(HwpBlock{.kind = HwpBlock::Kind::Paragraph, .text = std::move(item.text)});
    }
  }
  return doc;
}

}  // namespace detail

Result<HwpDocument> parse(std::span<const std::uint8_t> file) {
  constexpr std::string_view kZipMagic = "PK\x03\x04";
  // The format is told by the first four bytes, not by a file name. The size test comes first so
  // that memcmp stays within a short file; whatever is not a ZIP goes to the HWP 5 reader, whose
  // error is then the one returned.
  const bool zip = file.size() >= kZipMagic.size() && std::memcmp(file.data(), kZipMagic.data(), kZipMagic.size()) == 0;
  if (zip) {
    auto doc = read_hwpx_text(file);
    if (!doc) return fail(doc.error());
    std::vector<std::string> sections;
    sections.reserve(doc->sections.size());
    // Moved, not copied: a section can be very large and the reader's result is not used for its
    // sections again.
    for (DocSection& section : doc->sections) sections.push_back(std::move(section.xml));
    return detail::assemble(detail::hwpx_body(sections, doc->header_xml));
  }
  auto doc = read_hwp_text(file);
  if (!doc) return fail(doc.error());
  std::vector<std::vector<std::uint8_t>> sections;
  sections.reserve(doc->sections.size());
  for (DocSection& section : doc->sections) sections.push_back(std::move(section.data));
  return detail::assemble(detail::hwp_body(sections, doc->doc_info));
}

}  // namespace velmora::hwp
