/*
 * Masks an HWP 5 file by overwriting UTF-16 code units in the uncompressed section data, then
 * builds a new compound file around it. Files that cannot be masked fully are refused first; then
 * come the body characters, the field commands and the hidden texts, and last the entries are
 * copied one by one. The overwrites keep the length of the data, so record sizes and the offsets
 * held in the paragraphs stay valid throughout.
 */
#include <algorithm>

#include "hwp/hidden_texts.hpp"
#include "hwp/hwp_records.hpp"
#include "hwp/messages.hpp"
#include "hwp/raw_deflate.hpp"
#include "mask_doc/compound_file.hpp"
#include "mask_doc/mask_doc.hpp"
#include "mask_doc/masked_runs.hpp"

namespace velmora::mask_doc {
namespace {

using detail::CfbEntry;

constexpr int kDeflateLevel = 6;
constexpr std::uint8_t kStar = '*';
constexpr std::uint8_t kBlank = ' ';
constexpr char kFieldMark = '%';  // field control ids ("%hlk", "%unk", ...) start with it

// One UTF-16 code unit of an ASCII character, in place.
void write_unit(Bytes& data, std::size_t at, std::uint8_t c) {
  data[at] = c;
  data[at + 1] = 0;
}

// Characters from U+10000 up become a surrogate pair: U+1F600 gives D83D DE00, stored as the bytes
// 3D D8 00 DE.
std::vector<std::uint8_t> utf16le(const std::u32string& text) {
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// Field controls (hyperlinks, form fields) carry their command text in the control header: every
// occurrence of a masked run there becomes '*' per code unit.
void mask_field_controls(Bytes& data, const std::vector<std::vector<std::uint8_t>>& runs) {
  if (runs.empty()) return;
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  const auto walked = hwp::walk_hwp_records(data, [&](const hwp::HwpRecord& r) {
    // The four bytes of a control id are stored last character first, so the leading '%' is found
    // at offset 3. The size test keeps that read inside the record.
    if (r.tag == hwp::detail::kTagCtrlHeader && r.size >= 4 && data[r.offset + 3] == kFieldMark) {
      fields.emplace_back(r.offset, r.size);
    }
  });
  (void)walked;  // the walk succeeded while reading; records cannot have changed size since
  for (const auto& [at, size] : fields) {
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(size);
    for (const auto& run : runs) {
      for (auto hit = std::search(begin, end, run.begin(), run.end()); hit != end;
           hit = std::search(hit + 1, end, run.begin(), run.end())) {
        const auto offset = static_cast<std::size_t>(hit - data.begin());
        // A run holds two bytes per code unit, so the step of 2 writes one star per unit; a
        // surrogate pair becomes two stars and the command keeps its length.
        for (std::size_t j = 0; j < run.size(); j += 2) write_unit(data, offset + j, kStar);
      }
    }
  }
}

bool is_under(const CfbEntry& entry, std::string_view storage) {
  // Compares the first path part, so it matches a root entry of that name, storage or stream, as
  // well as whatever lies below it.
  return !entry.path.empty() && entry.path[0] == storage;
}

}  // namespace

Result<Bytes> rewrite_hwp(std::span<const std::uint8_t> file, DocText& doc, const MaskedPositions& masked,
                          const std::vector<std::string>& masked_texts) {
  // Authors held where we cannot tell their text from the rest: refused rather than kept.
  if (hwp::detail::hwp_doc_info_has_change_authors(doc.doc_info) ||
      std::any_of(doc.sections.begin(), doc.sections.end(),
                  [](const DocSection& s) { return hwp::detail::hwp_section_has_memo_data(s.data); })) {
    return fail(hwp::messages::kHwpAuthorsKept);
  }
  // Both refusals come before the first write, so a refused document still has its section data as
  // read.
  if (std::any_of(doc.sections.begin(), doc.sections.end(),
                  [](const DocSection& s) { return hwp::detail::hwp_section_has_unfit_texts(s.data); })) {
    return fail(hwp::messages::kHwpUnfitText);
  }
  for (std::size_t p = 0; p < doc.paragraphs.size() && p < masked.size(); ++p) {
    const DocParagraph& para = doc.paragraphs[p];
    Bytes& data = doc.sections[para.section].data;
    for (const std::size_t k : masked[p]) {
      // Positions without a recorded source are skipped, which keeps the lookup below within
      // bounds.
      if (k >= para.sources.size()) continue;
      const auto* units = std::get_if<CodeUnits>(&para.sources[k]);
      if (units == nullptr) continue;
      // Units count from the paragraph's text offset, two bytes each. With offset 100, unit 5 and
      // width 2, bytes 110 to 113 become two stars.
      for (std::uint32_t j = 0; j < units->width; ++j) write_unit(data, para.offset + 2 * (std::size_t{units->unit} + j), kStar);
    }
  }
  std::vector<std::vector<std::uint8_t>> runs;
  // The runs come from the paragraph texts, not from the section data, so the stars written above
  // do not affect them. They are encoded once, in the form the field commands use.
  for (const std::u32string& run : detail::masked_runs(doc, masked)) runs.push_back(utf16le(run));
  for (DocSection& section : doc.sections) {
    mask_field_controls(section.data, runs);
    // Alt texts and memo commands are blanked whole, whatever was masked in them.
    for (const auto& hidden : hwp::detail::hwp_section_hidden_texts(section.data)) {
      // Spaces fill the text exactly, so the length stored with it needs no change.
      for (std::size_t j = 0; j < hidden.units; ++j) write_unit(section.data, hidden.offset + 2 * j, kBlank);
    }
  }
  // The body only: what the copy empties is no part of its preview either.
  const std::size_t body = masked_texts.size() - std::min(doc.hidden, masked_texts.size());
  const std::vector<std::string> body_texts(masked_texts.begin(),
                                            masked_texts.begin() + static_cast<std::ptrdiff_t>(body));

  auto source = detail::CfbReader::open(file);
  if (!source) return fail(source.error());
  auto copy = detail::CfbWriter::create(source->major_version(), source->root_class_id());
  if (!copy) return fail(copy.error());
  for (const CfbEntry& entry : source->entries()) {
    // The edit history and the summary information keep earlier text, authors and titles.
    if (is_under(entry, "DocHistory") || is_under(entry, "\005HwpSummaryInformation")) continue;
    // A storage has no content of its own; its streams come up as separate entries.
    if (entry.storage) {
      if (auto added = copy->add_storage(entry.path); !added) return fail(added.error());
      continue;
    }
    const std::string path = detail::join_path(entry.path);
    const auto section = std::find_if(doc.sections.begin(), doc.sections.end(),
                                      [&](const DocSection& s) { return s.path == path; });
    Bytes content;
    if (section != doc.sections.end()) {
      // The section data is held uncompressed, so it must be deflated again when the source file's
      // sections were. The stream may then differ in length from the old one, which the new
      // compound file allows for.
      if (doc.compressed) {
        auto deflated = hwp::detail::raw_deflate(section->data, kDeflateLevel);
        if (!deflated) return fail(deflated.error());
        content = std::move(*deflated);
      } else {
        content = section->data;
      }
    } else {
      // Read even for streams whose content is replaced: the picture needs the old bytes and the
      // linked path its old length. An unreadable stream fails the whole copy.
      auto stored = source->read(entry.path);
      if (!stored) return fail(stored.error());
      if (path == "PrvText") {
        content = utf16le(detail::code_points(masked_preview_text(body_texts)));
      } else if (path == "PrvImage") {
        content = blank_preview_image(*stored);
      } else if (path == hwp::detail::kLinkDocStream) {
        // The stream keeps its size and holds only zero bytes.
        content.assign(stored->size(), 0);
      } else {
        content = std::move(*stored);
      }
    }
    if (auto added = copy->add_stream(entry.path, content); !added) return fail(added.error());
  }
  return copy->finish();
}

}  // namespace velmora::mask_doc
