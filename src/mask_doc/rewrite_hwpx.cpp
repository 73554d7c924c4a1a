/*
 * Masks an HWPX package by replacing entries of the opened archive. Byte ranges to hide are
 * gathered per section, first from the paragraphs and then from the string parameters, and applied
 * in one pass when the entry of that section comes up. The ranges refer to the XML as read, so a
 * section's text must not change before apply_edits has run. Entries that are not replaced stay as
 * they are in the archive.
 */
#include <algorithm>
#include <string>

#include "hwp/hidden_texts.hpp"
#include "hwp/messages.hpp"
#include "hwp/xml_scan.hpp"
#include "hwp/zip_archive.hpp"
#include "mask_doc/mask_doc.hpp"
#include "mask_doc/masked_runs.hpp"
#include "util/ascii.hpp"

namespace velmora::mask_doc {
namespace {

using hwp::detail::ZipArchive;

constexpr std::string_view kPreviewText = "Preview/PrvText.txt";

// Texts of hp:stringParam elements (hyperlink targets, field parameters): every occurrence of a
// masked run becomes '*' per character.
void add_string_param_edits(std::string_view xml, const std::vector<std::u32string>& runs,
                            std::vector<XmlRange>& edits) {
  if (runs.empty()) return;
  bool in_param = false;
  // The walk reports a text before the tag that follows it, so the flag set by one tag applies to
  // the text directly after it, and the next tag sets it anew.
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    if (!in_param || begin == end) return;
    DocParagraph param;
    // Decoding lets a run match text written with character references, and gives each character
    // its own source range. A hit on an ampersand written as a five-byte reference thus edits all
    // five bytes.
    hwp::detail::decode_text(xml, begin, end, param);
    const std::u32string chars = detail::code_points(param.text);
    for (const auto& [at, length] : detail::find_runs(chars, runs)) {
      // Only collects ranges and leaves the XML alone, so runs that overlap each other are all
      // found. std::get relies on decode_text giving each character an XmlRange.
      for (std::size_t k = at; k < at + length; ++k) edits.push_back(std::get<XmlRange>(param.sources[k]));
    }
  };
  const auto on_tag = [&](const hwp::detail::Tag& tag) {
    in_param = tag.name == "hp:stringParam" && !tag.end && !tag.self_closing;
  };
  hwp::detail::walk_markup(xml, on_text, on_tag);
}

// Masked characters become '*' one for one; hidden texts are removed whole, with any masked
// character inside them.
std::string apply_edits(std::string_view xml, std::vector<XmlRange> edits,
                        const std::vector<hwp::detail::HiddenText>& hidden) {
  struct Edit {
    XmlRange range;
    bool cut;
  };
  std::vector<Edit> all;
  all.reserve(edits.size() + hidden.size());
  for (const XmlRange& edit : edits) all.push_back({edit, false});
  for (const hwp::detail::HiddenText& text : hidden) all.push_back({text.bytes, true});
  // By start; at one start the longer range first, so a cut swallows the characters it holds.
  std::sort(all.begin(), all.end(), [](const Edit& a, const Edit& b) {
    return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end > b.range.end;
  });
  std::string out;
  out.reserve(xml.size());
  std::size_t pos = 0;
  // Copies the stretch before each edit, then moves past its range. Edits 2-3 and 5-10 in 12 bytes
  // give bytes 0-1, a star, bytes 3-4, a star and bytes 10-11. With a cut 10-30, a character at
  // 12-13 starts before pos 30 and is skipped.
  for (const Edit& edit : all) {
    if (edit.range.start < pos) continue;  // the same character reached twice, or inside a cut
    out.append(xml.substr(pos, edit.range.start - pos));
    if (!edit.cut) out.push_back('*');
    pos = edit.range.end;
  }
  out.append(xml.substr(pos));
  return out;
}

bool is_preview_picture(std::string_view name) {
  if (!name.starts_with("Preview/") || name.size() < 4) return false;
  return text::ascii_equal_ignoring_case(name.substr(name.size() - 4), ".png");
}

}  // namespace

Result<Bytes> rewrite_hwpx(std::span<const std::uint8_t> file, const DocText& doc, const MaskedPositions& masked,
                           const std::vector<std::string>& masked_texts) {
  // One list per section, in the order of doc.sections, so a paragraph's section number picks its
  // list.
  std::vector<std::vector<XmlRange>> edits(doc.sections.size());
  for (std::size_t p = 0; p < doc.paragraphs.size() && p < masked.size(); ++p) {
    const DocParagraph& para = doc.paragraphs[p];
    for (const std::size_t k : masked[p]) {
      if (k >= para.sources.size()) continue;
      // A character that has no byte range in the XML yields no edit.
      if (const auto* range = std::get_if<XmlRange>(&para.sources[k])) edits[para.section].push_back(*range);
    }
  }
  const std::vector<std::u32string> runs = detail::masked_runs(doc, masked);
  // May add ranges already listed from the paragraphs; apply_edits drops the repeats.
  for (std::size_t s = 0; s < doc.sections.size(); ++s) add_string_param_edits(doc.sections[s].xml, runs, edits[s]);

  auto archive = ZipArchive::open(file, true);
  if (!archive) return fail(archive.error());
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string name(archive->name(i));
    std::string content;
    const auto section = std::find_if(doc.sections.begin(), doc.sections.end(),
                                      [&](const DocSection& s) { return s.name == name; });
    if (section != doc.sections.end()) {
      // Hidden texts are located in the same unedited XML as the edits, so both kinds of range can
      // be sorted together.
      content = apply_edits(section->xml, std::move(edits[static_cast<std::size_t>(section - doc.sections.begin())]),
                            hwp::detail::section_hidden_texts(section->xml));
    } else if (name == kPreviewText) {
      // The body only: what the copy empties is no part of its preview either.
      const std::size_t body = masked_texts.size() - std::min(doc.hidden, masked_texts.size());
      // With five texts of which two are hidden, the first three are joined. The hidden ones must
      // therefore come last in the list.
      content = masked_preview_text({masked_texts.begin(), masked_texts.begin() + static_cast<std::ptrdiff_t>(body)});
    } else if (is_preview_picture(name) || name == hwp::detail::kPackageMetadata || name == hwp::detail::kHeaderPart) {
      // The size limit has its own message for the user; other read errors pass on the archive's
      // text.
      auto stored = archive->read(i, kMaxSectionBytes);
      if (!stored) {
        if (stored.error().kind == ZipArchive::ReadError::Kind::TooLarge) return fail(hwp::messages::kHwpxTooLarge);
        return fail(stored.error().text);
      }
      if (name == hwp::detail::kHeaderPart) {
        // Rewritten only when it names authors or holds comments: otherwise it is copied as stored.
        const auto authors = hwp::detail::header_hidden_texts(*stored);
        // Moving on without a replace call is what leaves the entry as stored.
        if (authors.empty()) continue;
        content = apply_edits(*stored, {}, authors);
      } else if (name == hwp::detail::kPackageMetadata) {
        // Unlike the header, this part is replaced even when nothing in it had to be emptied.
        content = apply_edits(*stored, {}, hwp::detail::metadata_hidden_texts(*stored));
      } else {
        const Bytes blank = blank_preview_image(
            std::span(reinterpret_cast<const std::uint8_t*>(stored->data()), stored->size()));
        content.assign(blank.begin(), blank.end());
      }
    } else {
      continue;
    }
    // Taken from the old entry before it is replaced, so the new content is packed the same way.
    const std::uint16_t method = archive->compression_method(i);
    if (auto replaced = archive->replace(i, std::move(content), method); !replaced) return fail(replaced.error());
  }
  return archive->finish();
}

}  // namespace velmora::mask_doc
