#include <algorithm>
#include <optional>

#include "hwp/hidden_texts.hpp"
#include "hwp/hwp_records.hpp"
#include "util/text.hpp"

namespace velmora::hwp::detail {
namespace {

// Objects share one header layout: id, properties, offsets, size, z-order, margins, instance id
// and page-break rule, then the description's length and its code units.
constexpr std::size_t kDescriptionLength = 44;
constexpr std::uint32_t kObjectIds[] = {control_id("gso "), control_id("tbl "), control_id("eqed")};
// Fields: id, properties, one more property byte, then the command's length and its code units.
constexpr std::size_t kCommandLength = 9;
constexpr std::uint32_t kMemoId = control_id("%%me");

std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t p) {
  return static_cast<std::uint16_t>(d[p] | (d[p + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> d, std::size_t p) {
  return static_cast<std::uint32_t>(u16_at(d, p)) | (static_cast<std::uint32_t>(u16_at(d, p + 2)) << 16);
}

// The counted text whose length word is at `at` inside the record, when it fits in the record.
void add_counted_text(std::span<const std::uint8_t> data, const HwpRecord& r, std::size_t at,
                      std::vector<HwpHiddenText>& found) {
  if (r.size < at + 2) return;
  const std::size_t units = u16_at(data, r.offset + at);
  if (units == 0 || at + 2 + 2 * units > r.size) return;
  const std::size_t offset = r.offset + at + 2;
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(u16_at(data, offset + 2 * i));
  found.push_back({text::utf16_to_utf8(text), offset, units});
}

}  // namespace

void append_hidden_paragraph(const std::string& text, std::size_t section, std::vector<DocParagraph>& paragraphs) {
  if (text::trim(text).empty()) return;
  DocParagraph para{.text = text, .section = section};
  para.sources.resize(text::code_point_count(text));
  paragraphs.push_back(std::move(para));
}

std::vector<HwpHiddenText> hwp_section_hidden_texts(std::span<const std::uint8_t> data) {
  std::vector<HwpHiddenText> found;
  // The stream was walked whole when it was read; a failure here only ends the list early.
  (void)walk_hwp_records(data, [&](const HwpRecord& r) {
    if (r.tag != kTagCtrlHeader || r.size < 4) return;
    const std::uint32_t id = u32_at(data, r.offset);
    if (std::find(std::begin(kObjectIds), std::end(kObjectIds), id) != std::end(kObjectIds)) {
      add_counted_text(data, r, kDescriptionLength, found);
    } else if (id == kMemoId) {
      add_counted_text(data, r, kCommandLength, found);
    }
  });
  return found;
}

bool hwp_section_has_memo_data(std::span<const std::uint8_t> data) {
  bool found = false;
  std::optional<std::uint32_t> memo_level;  // of the memo field's header just walked
  (void)walk_hwp_records(data, [&](const HwpRecord& r) {
    if (memo_level && r.level > *memo_level) {
      if (r.tag == kTagCtrlData) found = true;
      return;
    }
    memo_level.reset();
    if (r.tag == kTagCtrlHeader && r.size >= 4 && u32_at(data, r.offset) == kMemoId) memo_level = r.level;
  });
  return found;
}

bool hwp_doc_info_has_change_authors(std::span<const std::uint8_t> doc_info) {
  bool found = false;
  (void)walk_hwp_records(doc_info, [&](const HwpRecord& r) {
    if (r.tag == kTagTrackChange || r.tag == kTagTrackChangeAuthor) found = true;
  });
  return found;
}

}  // namespace velmora::hwp::detail
