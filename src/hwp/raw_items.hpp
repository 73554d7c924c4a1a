#pragma once
// What the two format readers hand over before the tables are checked against their declared size:
// the body as nested lists of paragraphs and tables, counts as read (64-bit, unchecked).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwp/hwp.hpp"

namespace velmora::hwp::detail {

struct RawTable;

// A paragraph (text, outline level 1..7 or 0) or, when `table` is set, a table.
struct RawItem {
  std::string text;
  std::uint8_t level = 0;
  std::unique_ptr<RawTable> table;
};

using RawList = std::vector<RawItem>;

struct RawCell {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint64_t row_span = 1;
  std::uint64_t column_span = 1;
  bool header = false;
  RawList body;
};

struct RawTable {
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  bool has_caption = false;
  RawList caption;
  std::vector<RawCell> cells;
};

// Outline levels 1..7 by paragraph-shape id.
using OutlineLevels = std::vector<std::uint8_t>;

// The body of an HWPX document / of an HWP 5 document (the text read by the paragraph reader).
RawList hwpx_body(const std::vector<std::string>& sections, const std::string& header_xml);
RawList hwp_body(const std::vector<std::vector<std::uint8_t>>& sections, const std::vector<std::uint8_t>& doc_info);

// Checks every table against its declared size and gives the document.
HwpDocument assemble(RawList body);

}  // namespace velmora::hwp::detail
