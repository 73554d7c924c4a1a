// HWP 5 sections from their records. A paragraph header at level L owns the records after it of a
// deeper level: its text at L+1, its control headers at L+1, and for a table control the table
// record, the caption's list header (before the table record) and one list header per cell at L+2,
// each followed by its paragraphs at L+2. A list header as stored is 8 bytes (paragraph count, two
// unused bytes, properties), then a cell's column, row, column span and row span (16-bit each).
#include <span>

#include "hwp/doc_text.hpp"
#include "hwp/raw_items.hpp"

namespace velmora::hwp::detail {
namespace {


constexpr std::uint32_t kTagParaShape = 25;
constexpr std::uint32_t kTagParaHeader = 66;
constexpr std::uint32_t kTagParaText = 67;
constexpr std::uint32_t kTagCtrlHeader = 71;
constexpr std::uint32_t kTagListHeader = 72;
constexpr std::uint32_t kTagTable = 77;
constexpr std::uint32_t kTableId = (std::uint32_t{'t'} << 24) | (std::uint32_t{'b'} << 16) | (std::uint32_t{'l'} << 8) | ' ';
constexpr std::uint32_t kHeaderCellBit = 1u << 18;
constexpr std::size_t kShapeIdOffset = 8;
constexpr std::size_t kListPropertiesOffset = 4;
constexpr std::size_t kCellOffset = 8;
constexpr std::size_t kMaxShapes = 65536;

class RecordReader {
 public:
  RecordReader(std::span<const std::uint8_t> data, const std::vector<HwpRecord>& records, const OutlineLevels& levels)
      : data_(data), records_(records), levels_(levels) {}

  RawList body() {
    RawList out;
    std::size_t i = 0;
    while (i < records_.size()) {
      if (records_[i].tag == kTagParaHeader) {
        paragraph(i, 0, out);
      } else {
        ++i;
      }
    }
    return out;
  }

 private:
  std::uint32_t u16(const HwpRecord& r, std::size_t at) const {
    if (r.size < at + 2) return 0;
    const std::uint8_t* p = data_.data() + r.offset + at;
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
  }
  std::uint32_t u32(const HwpRecord& r, std::size_t at) const {
    if (r.size < at + 4) return 0;
    return u16(r, at) | (u16(r, at + 2) << 16);
  }

  // The paragraphs of a list at `level`, from i up to the first record that is not one of them.
  RawList list(std::size_t& i, std::uint32_t level, std::size_t depth) {
    RawList out;
    while (i < records_.size() && records_[i].level == level && records_[i].tag == kTagParaHeader) {
      paragraph(i, depth, out);
    }
    return out;
  }

  void skip_below(std::size_t& i, std::uint32_t level) {
    while (i < records_.size() && records_[i].level > level) ++i;
  }

  void paragraph(std::size_t& i, std::size_t depth, RawList& out) {
    const HwpRecord& header = records_[i++];
    const std::uint32_t level = header.level;
    RawItem item;
    if (header.size >= kShapeIdOffset + 2) {
      const std::uint32_t shape = u16(header, kShapeIdOffset);
      if (shape < levels_.size()) item.level = levels_[shape];
    }
    RawList nested;
    bool has_text = false;
    while (i < records_.size() && records_[i].level > level) {
      const HwpRecord& r = records_[i];
      if (r.tag == kTagParaText && r.level == level + 1 && !has_text) {
        item.text = decode_hwp_para_text(data_.subspan(r.offset, r.size)).text;
        has_text = true;
        ++i;
      } else if (r.tag == kTagCtrlHeader && r.level == level + 1 && u32(r, 0) == kTableId) {
        ++i;
        if (depth < kMaxNesting) {
          nested.push_back(RawItem{.table = std::make_unique<RawTable>(table(i, level + 2, depth + 1))});
        } else {
          skip_below(i, level + 1);
        }
      } else if (r.tag == kTagParaHeader && depth < kMaxNesting) {
        paragraph(i, depth + 1, nested);  // text boxes, notes and other sub-lists
      } else {
        ++i;
      }
    }
    out.push_back(std::move(item));
    for (RawItem& n : nested) out.push_back(std::move(n));
  }

  RawTable table(std::size_t& i, std::uint32_t level, std::size_t depth) {
    RawTable table;
    bool table_record = false;
    while (i < records_.size() && records_[i].level >= level) {
      const HwpRecord& r = records_[i];
      if (r.level != level || (r.tag != kTagTable && r.tag != kTagListHeader)) {
        ++i;
        continue;
      }
      ++i;
      if (r.tag == kTagTable) {
        table.rows = u16(r, 4);
        table.columns = u16(r, 6);
        table_record = true;
      } else if (!table_record) {
        table.has_caption = true;
        table.caption = list(i, level, depth);
      } else {
        RawCell cell;
        cell.header = (u32(r, kListPropertiesOffset) & kHeaderCellBit) != 0;
        if (r.size >= kCellOffset + 8) {
          cell.column = u16(r, kCellOffset);
          cell.row = u16(r, kCellOffset + 2);
          cell.column_span = u16(r, kCellOffset + 4);
          cell.row_span = u16(r, kCellOffset + 6);
        }
        cell.body = list(i, level, depth);
        table.cells.push_back(std::move(cell));
      }
    }
    return table;
  }

  std::span<const std::uint8_t> data_;
  const std::vector<HwpRecord>& records_;
  const OutlineLevels& levels_;
};

std::vector<HwpRecord> records_of(std::span<const std::uint8_t> data) {
  std::vector<HwpRecord> records;
  // The paragraph reader walked every section already; a fault cannot appear here.
  (void)walk_hwp_records(data, [&](const HwpRecord& r) { records.push_back(r); });
  return records;
}

// Paragraph shapes (DocInfo records 25) by id: bits 23-24 of the first property word are the heading
// type (1 is outline), bits 25-27 the level 0..6.
OutlineLevels outline_levels(std::span<const std::uint8_t> doc_info) {
  OutlineLevels levels;
  (void)walk_hwp_records(doc_info, [&](const HwpRecord& r) {
    if (r.tag != kTagParaShape || levels.size() >= kMaxShapes) return;
    std::uint8_t level = 0;
    if (r.size >= 4) {
      const std::uint8_t* p = doc_info.data() + r.offset;
      const std::uint32_t properties = static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                                       (static_cast<std::uint32_t>(p[3]) << 24);
      const std::uint32_t type = (properties >> 23) & 3;
      const std::uint32_t outline = (properties >> 25) & 7;
      if (type == 1 && outline <= 6) level = static_cast<std::uint8_t>(outline + 1);
    }
    levels.push_back(level);
  });
  return levels;
}

}  // namespace

RawList hwp_body(const std::vector<std::vector<std::uint8_t>>& sections, const std::vector<std::uint8_t>& doc_info) {
  const OutlineLevels levels = outline_levels(doc_info);
  RawList body;
  for (const std::vector<std::uint8_t>& data : sections) {
    const std::vector<HwpRecord> records = records_of(data);
    RawList list = RecordReader(data, records, levels).body();
    for (RawItem& item : list) body.push_back(std::move(item));
  }
  return body;
}

}  // namespace velmora::hwp::detail
