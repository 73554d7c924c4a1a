#pragma once
// The structure of word-processor documents (HWPX packages and HWP 5 compound files) for the AI-ready
// conversion: headings, tables and paragraphs in document order, cut into chunks of a token budget,
// with table texts an assistant can read.
//
// Reading: HWPX from its section parts (paragraphs, runs, `hp:tbl` rows and `hp:tc` cells with their
// address, span, header mark and sub-list paragraphs, the table caption), headings from the outline
// levels of the paragraph shapes in "Contents/header.xml". HWP 5 from the section records (paragraph
// headers with their shape id, paragraph texts, table control headers, the table record, the list
// headers of cells and captions), headings from the outline levels of DocInfo's paragraph shapes.
// Tabs and line breaks inside a paragraph read as blanks, as the paragraph reader gives them.
//
// Our rules where the format leaves a choice:
// - A heading paragraph (an outline level 1..7) opens a heading path: it replaces the headings of its
//   level and below. It is part of no chunk text. A heading with a blank text is ignored.
// - A paragraph's own text comes before the tables it holds. Blank paragraphs are left out.
// - A text chunk joins its paragraphs with "\n\n"; it closes when the next paragraph would pass the
//   limit (a paragraph over the limit stands alone, whole) or when the heading path changes.
// - A table whose whole text fits in what is left of the open text chunk joins it after "\n\n" and
//   makes it "mixed"; otherwise the text chunk closes and the table gives its own "table" chunks.
// - A table inside a cell is not a table of its own: its cell texts, one per line, join that cell's
//   text. Cell and caption texts join their paragraphs with "\n".
// - A cell outside the declared rows and columns is dropped; spans are cut at the table's edges and
//   are at least 1; counts saturate at 65535. A table that declares no row or no column keeps its
//   cells as they are and is written as "({}, {}) {}" lines, split at the limit like any other table.
// - Header rows: the leading rows whose cells are all marked as header (HWPX `header="1"`, HWP 5 the
//   header-cell bit 18 of the cell's list header), at least the first row.
// - In table texts a row is the cells that start in it, by column; rows where no cell starts are left
//   out, and the separator has one "---" per column as far as the cells reach (for tables that cover
//   every position, the declared columns). A table without text gives no chunk. The separators of
//   one document hold at most 2^20 entries together; a table past that is written as one line per
//   cell (only a hostile file gets there: one cell spanning 65535 columns makes 65535 entries).
//
// Memory: the caps of the document reader apply (a section inflates to at most 256 MiB); tables
// nested deeper than kMaxNesting are skipped. No shared state: every function may run on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmora::hwp {

inline constexpr std::size_t kMaxNesting = 32;
// Over this many cells a table is written as one line per cell.
inline constexpr std::uint64_t kMaxGridCells = 200000;

struct HwpCell {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  std::uint16_t row_span = 1;
  std::uint16_t column_span = 1;
  std::string text;
  bool header = false;
  bool operator==(const HwpCell&) const = default;
};

struct HwpTable {
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
  std::optional<std::string> caption;
  std::vector<HwpCell> cells;  // document order
  bool operator==(const HwpTable&) const = default;
};

// One item of the body in document order: a paragraph, a heading (outline level 1..7) or a table
// (its index in HwpDocument::tables).
struct HwpBlock {
  enum class Kind : std::uint8_t { Paragraph, Heading, Table };
  Kind kind = Kind::Paragraph;
  std::string text;
  std::uint8_t level = 0;
  std::size_t table = 0;
  bool operator==(const HwpBlock&) const = default;
};

struct HwpDocument {
  std::vector<HwpBlock> blocks;
  std::vector<HwpTable> tables;
};

struct HwpChunk {
  std::string text;
  std::vector<std::string> heading_path;  // outermost first
  std::string kind;                       // "text", "table" or "mixed"
  std::uint64_t tokens = 0;
  std::uint32_t tables = 0;
  bool operator==(const HwpChunk&) const = default;
};

// HWPX when the bytes are a ZIP archive, HWP 5 otherwise; the failure is the reader's Korean text.
Result<HwpDocument> parse(std::span<const std::uint8_t> file);

std::vector<HwpChunk> chunk(const HwpDocument& document, std::uint64_t limit);

// The document's tables in document order (tables inside cells are part of their cell's text).
const std::vector<HwpTable>& tables(const HwpDocument& document);

// Characters of the Hangul, kana and CJK ranges count 1 each, White_Space nothing, and the n others
// together ⌈n/4⌉: "가나다 abcde" is 5.
std::uint64_t token_estimate(std::string_view text);

// The counts behind `token_estimate`, kept as texts are added: since blanks count for nothing, the
// counts of texts added one by one give the estimate of the texts joined by blanks.
struct TokenCount {
  std::uint64_t wide = 0;
  std::uint64_t other = 0;

  void add(std::string_view text);
  TokenCount& operator+=(const TokenCount& o) {
    wide += o.wide;
    other += o.other;
    return *this;
  }
  std::uint64_t total() const { return wide + (other + 3) / 4; }
};

inline TokenCount count_tokens(std::string_view text) {
  TokenCount c;
  c.add(text);
  return c;
}

inline TokenCount operator+(TokenCount a, const TokenCount& b) { return a += b; }

// The table's chunk texts at `limit` tokens, as `chunk` gives them.
std::vector<std::string> table_texts(const HwpTable& table, std::uint64_t limit);

}  // namespace velmora::hwp
