/*
 * Reads an HWP 5 compound file into a DocText. The file header decides whether the document can be
 * read and whether its streams are compressed; then each body section is inflated, walked record
 * by record and decoded into paragraphs that know their section, offset and table cell. Hidden and
 * link texts follow in a second pass. One budget of bytes, characters and paragraphs covers the
 * body and those later texts, and running out fails the whole read rather than cutting the text
 * short.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "hwp/doc_text.hpp"
#include "hwp/hidden_texts.hpp"
#include "hwp/hwp_records.hpp"
#include "hwp/messages.hpp"
#include "hwp/raw_deflate.hpp"
#include "hwp/read_budget.hpp"
#include "hwp/xml_scan.hpp"
#include "util/compound_file.hpp"

namespace velmora::hwp {
namespace {

using cfb::CfbEntry;
using cfb::StreamPath;

constexpr std::string_view kSignature = "HWP Document File";
constexpr std::size_t kPropertiesOffset = 36;
constexpr std::uint32_t kCompressedBit = 1u << 0;
constexpr std::uint32_t kPasswordBit = 1u << 1;
constexpr std::uint32_t kDistributionBit = 1u << 2;

struct SectionStream {
  StreamPath path;
  std::uint64_t number = 0;
};

// Sorted by number, not by name, so Section10 comes after Section2. Names giving the same number,
// such as Section1 and Section01, are ordered by path to keep the result stable. A name with
// anything but a decimal number after the prefix is skipped.
std::vector<SectionStream> section_streams(const std::vector<CfbEntry>& entries) {
  constexpr std::string_view kPrefix = "Section";
  std::vector<SectionStream> sections;
  for (const CfbEntry& entry : entries) {
    if (entry.storage || entry.path.size() != 2 || entry.path[0] != "BodyText") continue;
    const std::string_view name = entry.path[1];
    if (!name.starts_with(kPrefix)) continue;
    if (const auto number = detail::parse_decimal(name.substr(kPrefix.size()))) {
      sections.push_back(SectionStream{entry.path, *number});
    }
  }
  std::sort(sections.begin(), sections.end(), [](const SectionStream& a, const SectionStream& b) {
    return a.number != b.number ? a.number < b.number : a.path < b.path;
  });
  return sections;
}

// Little-endian, without a bounds check: callers test the record size first.
std::uint32_t u16_at(std::span<const std::uint8_t> d, std::size_t p) { return static_cast<std::uint32_t>(d[p] | (d[p + 1] << 8)); }

// Which table cell each paragraph text stands in. A table control header at level L is followed at
// L+1 by the table record and one list header per cell (8 bytes, then the cell's column and row),
// each with its paragraphs below; a list header before the table record is the caption's.
class CellTracker {
 public:
  // The counter belongs to the caller and outlives the tracker, so table numbers run on from one
  // section to the next.
  explicit CellTracker(std::size_t& tables) : tables_(tables) {}

  // Must see every record in file order, not just the texts, because the open tables are built
  // from the others. A table control at level 1 opens a table at level 2; a list header at level 2
  // sets the cell for the records after it, and a record at level 1 or 0 closes the table. Closing
  // a nested table brings back the outer table's cell.
  std::optional<CellPlace> place(std::span<const std::uint8_t> data, const HwpRecord& r) {
    while (!open_.empty() && r.level < open_.back().level) open_.pop_back();
    if (r.tag == detail::kTagCtrlHeader && r.size >= 4 &&
        (u16_at(data, r.offset) | (u16_at(data, r.offset + 2) << 16)) == detail::control_id("tbl ")) {
      open_.push_back(OpenTable{tables_++, r.level + 1});
    } else if (!open_.empty() && r.level == open_.back().level) {
      OpenTable& table = open_.back();
      if (r.tag == detail::kTagTable) {
        table.after_table_record = true;
        table.cell.reset();
      } else if (r.tag == detail::kTagListHeader) {
        table.cell.reset();
        // The column and row take bytes 8 to 11, so a list header under 12 bytes leaves the texts
        // below it without a cell.
        if (table.after_table_record && r.size >= kCellAt + 4) {
          table.cell = CellPlace{table.number, u16_at(data, r.offset + kCellAt + 2), u16_at(data, r.offset + kCellAt)};
        }
      }
    }
    return open_.empty() ? std::nullopt : open_.back().cell;
  }

 private:
  static constexpr std::size_t kCellAt = 8;
  struct OpenTable {
    std::size_t number = 0;
    std::uint32_t level = 0;
    bool after_table_record = false;
    std::optional<CellPlace> cell;
  };
  std::size_t& tables_;
  std::vector<OpenTable> open_;
};

}  // namespace

Result<DocText> read_hwp_text(std::span<const std::uint8_t> file) {
  auto cfb = cfb::CfbReader::open(file);
  if (!cfb) return fail(messages::kNotHwp);
  auto header = cfb->read({"FileHeader"});
  if (!header) return fail(messages::kNoFileHeader);
  if (header->size() < kSignature.size() || std::memcmp(header->data(), kSignature.data(), kSignature.size()) != 0) {
    return fail(messages::kNotHwp5);
  }
  std::uint32_t properties = 0;
  // A header too short to hold the properties counts as all bits clear: uncompressed and without a
  // password.
  if (header->size() >= kPropertiesOffset + 4) {
    const auto* p = header->data() + kPropertiesOffset;
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 does
    // not fit a signed int.
    properties = static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  if ((properties & kPasswordBit) != 0) return fail(messages::kPassword);
  if ((properties & kDistributionBit) != 0) return fail(messages::kDistribution);

  DocText doc;
  doc.format = DocFormat::Hwp;
  doc.compressed = (properties & kCompressedBit) != 0;
  doc.images = static_cast<std::uint64_t>(std::count_if(cfb->entries().begin(), cfb->entries().end(), [](const CfbEntry& e) {
    return !e.storage && e.path.size() >= 2 && e.path[0] == "BinData";
  }));

  // A DocInfo that is absent or does not inflate leaves doc_info empty and is no error. It has its
  // own size limit and takes nothing from the body budget.
  if (auto info = cfb->read({"DocInfo"})) {
    if (!doc.compressed) {
      doc.doc_info = std::move(*info);
    } else if (auto inflated = detail::raw_inflate(*info, kMaxSectionBytes)) {
      doc.doc_info = std::move(*inflated);
    }
  }
  std::size_t tables = 0;
  detail::ReadBudget budget;
  for (const SectionStream& section : section_streams(cfb->entries())) {
    auto stored = cfb->read(section.path);
    if (!stored) return fail(stored.error());
    Bytes data;
    if (doc.compressed) {
      // The limit is what earlier sections left over, so many small streams cannot together pass
      // the total.
      auto inflated = detail::raw_inflate(*stored, budget.body_bytes);
      if (!inflated) {
        const auto& error = inflated.error();
        return fail(fmt::format(fmt::runtime(messages::kInflateFailed),
                                error.too_large ? std::string(messages::kHwpTooLarge) : error.text));
      }
      data = std::move(*inflated);
    } else {
      data = std::move(*stored);
    }
    // Inflated data already fits and is only counted here; for uncompressed sections this is the
    // size check itself.
    if (!detail::ReadBudget::take(budget.body_bytes, data.size())) {
      return fail(fmt::format(fmt::runtime(messages::kInflateFailed), messages::kHwpTooLarge));
    }
    const std::size_t s = doc.sections.size();
    CellTracker cells(tables);
    bool within = true;
    auto walked = walk_hwp_records(data, [&](const HwpRecord& r) {
      // Called before the tag test so the tracker also gets the records that carry no text.
      const std::optional<CellPlace> cell = cells.place(data, r);
      if (r.tag != detail::kTagParaText || !within) return;
      // A character takes at least one code unit of the record.
      within = detail::ReadBudget::take(budget.paragraphs, 1) && detail::ReadBudget::take(budget.characters, r.size / 2);
      // The callback returns nothing and so cannot stop the walk; once the budget is spent, the
      // remaining records are passed over and the failure is reported afterwards.
      if (!within) return;
      DocParagraph para = decode_hwp_para_text(std::span(data).subspan(r.offset, r.size));
      para.section = s;
      para.offset = r.offset;
      para.cell = cell;
      doc.paragraphs.push_back(std::move(para));
    });
    if (!walked) return fail(walked.error());
    if (!within) return fail(messages::kTooMuchText);
    // Moved only after the walk, which reads from this buffer. The section lands at index s, the
    // one its paragraphs already carry.
    doc.sections.push_back(DocSection{.path = cfb::join_path(section.path), .data = std::move(data)});
  }
  if (doc.sections.empty()) return fail(messages::kNoHwpSection);
  // After the body, so its paragraphs keep the indexes every reader gives them.
  const std::size_t body = doc.paragraphs.size();
  const auto hide = [&](const std::string& text, std::size_t section) {
    if (!budget.take_paragraph(text)) return false;
    detail::append_hidden_paragraph(text, section, doc.paragraphs);
    return true;
  };
  for (std::size_t s = 0; s < doc.sections.size(); ++s) {
    for (const auto& hidden : detail::hwp_section_hidden_texts(doc.sections[s].data)) {
      if (!hide(hidden.text, s)) return fail(messages::kTooMuchText);
    }
    for (const auto& link : detail::hwp_section_link_texts(doc.sections[s].data)) {
      if (!hide(link.text, s)) return fail(messages::kTooMuchText);
    }
  }
  // This text belongs to no section and is filed under section 0, which exists because an empty
  // section list was refused above.
  if (auto link = cfb->read({"DocOptions", "_LinkDoc"})) {
    if (!hide(detail::hwp_link_doc_text(*link), 0)) return fail(messages::kTooMuchText);
  }
  // Hidden paragraphs are the tail of the list: 40 from the body and 3 added later give 3.
  doc.hidden = doc.paragraphs.size() - body;
  return doc;
}

}  // namespace velmora::hwp
