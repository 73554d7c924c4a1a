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
constexpr std::uint32_t kHyperlinkId = control_id("%hlk");

std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t p) {
  return static_cast<std::uint16_t>(d[p] | (d[p + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> d, std::size_t p) {
  return static_cast<std::uint32_t>(u16_at(d, p)) | (static_cast<std::uint32_t>(u16_at(d, p + 2)) << 16);
}

// Where the length word of the record's counted text is, when the record holds one.
std::optional<std::size_t> counted_text_at(std::span<const std::uint8_t> data, const HwpRecord& r) {
  if (r.tag != kTagCtrlHeader || r.size < 4) return std::nullopt;
  const std::uint32_t id = u32_at(data, r.offset);
  if (std::find(std::begin(kObjectIds), std::end(kObjectIds), id) != std::end(kObjectIds)) return kDescriptionLength;
  if (id == kMemoId || id == kHyperlinkId) return kCommandLength;
  return std::nullopt;
}

bool is_link(std::span<const std::uint8_t> data, const HwpRecord& r) { return u32_at(data, r.offset) == kHyperlinkId; }

// Whether the counted text whose length word is at `at` runs past the end of its record.
bool counted_text_unfit(std::span<const std::uint8_t> data, const HwpRecord& r, std::size_t at) {
  return r.size >= at + 2 && at + 2 + 2 * std::size_t{u16_at(data, r.offset + at)} > r.size;
}

// The counted text whose length word is at `at` inside the record, when it fits in the record.
void add_counted_text(std::span<const std::uint8_t> data, const HwpRecord& r, std::size_t at,
                      std::vector<HwpHiddenText>& found) {
  if (r.size < at + 2) return;
  const std::size_t units = u16_at(data, r.offset + at);
  if (units == 0 || counted_text_unfit(data, r, at)) return;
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
    if (const auto at = counted_text_at(data, r); at && !is_link(data, r)) add_counted_text(data, r, *at, found);
  });
  return found;
}

std::vector<HwpHiddenText> hwp_section_link_texts(std::span<const std::uint8_t> data) {
  std::vector<HwpHiddenText> found;
  (void)walk_hwp_records(data, [&](const HwpRecord& r) {
    if (const auto at = counted_text_at(data, r); at && is_link(data, r)) add_counted_text(data, r, *at, found);
  });
  return found;
}

bool hwp_section_has_unfit_texts(std::span<const std::uint8_t> data) {
  bool found = false;
  (void)walk_hwp_records(data, [&](const HwpRecord& r) {
    if (const auto at = counted_text_at(data, r); at && counted_text_unfit(data, r, *at)) found = true;
  });
  return found;
}

std::string hwp_link_doc_text(std::span<const std::uint8_t> stream) {
  // The stream is a path buffer of UTF-16 code units; what stands between its zero units is text.
  std::u16string units;
  std::string out;
  const auto flush = [&] {
    if (!units.empty() && !text::trim(text::utf16_to_utf8(units)).empty()) {
      if (!out.empty()) out += ' ';
      out += text::utf16_to_utf8(units);
    }
    units.clear();
  };
  for (std::size_t p = 0; p + 1 < stream.size(); p += 2) {
    const char16_t unit = static_cast<char16_t>(u16_at(stream, p));
    if (unit < 0x20) {
      flush();
    } else {
      units.push_back(unit);
    }
  }
  flush();
  return out;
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
