#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "hwp/doc_text.hpp"
#include "hwp/hidden_texts.hpp"
#include "hwp/hwpx_parts.hpp"
#include "hwp/messages.hpp"
#include "hwp/xml_scan.hpp"
#include "hwp/zip_archive.hpp"
#include "util/text.hpp"

namespace velmora::hwp {

using detail::ZipArchive;

Result<DocText> read_hwpx_text(std::span<const std::uint8_t> file) {
  auto archive = ZipArchive::open(file, false);
  if (!archive) return fail(messages::kNotHwpx);

  const std::vector<detail::SectionPart> parts = detail::section_parts(*archive);
  if (parts.empty()) return fail(messages::kNoHwpxSection);

  DocText doc;
  doc.format = DocFormat::Hwpx;
  // Entries are found and replaced by name: a second copy under the same name would be read by
  // nobody and written out as it is.
  std::set<std::string_view> names;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string_view name = archive->name(i);
    if (!names.insert(name).second) {
      return fail(fmt::format(fmt::runtime(messages::kHwpxRepeatedEntry), text::to_valid_utf8(std::string(name))));
    }
    if (name.starts_with("BinData/") && !name.ends_with('/')) ++doc.images;
    if (name == detail::kHeaderPart) {
      auto header = archive->read(i, kMaxSectionBytes);
      if (header && text::is_valid_utf8(*header)) doc.header_xml = std::move(*header);
    }
  }
  std::size_t tables = 0;
  for (const detail::SectionPart& part : parts) {
    auto xml = archive->read(part.index, kMaxSectionBytes);
    if (!xml) {
      const auto& error = xml.error();
      switch (error.kind) {
        case ZipArchive::ReadError::Kind::Open: return fail(error.text);
        case ZipArchive::ReadError::Kind::TooLarge: return fail(messages::kHwpxTooLarge);
        case ZipArchive::ReadError::Kind::Read: return fail(messages::kHwpxUnreadable);
      }
    }
    if (!text::is_valid_utf8(*xml)) return fail(messages::kHwpxUnreadable);
    detail::scan_section(*xml, doc.sections.size(), doc.paragraphs, tables);
    doc.sections.push_back(DocSection{.name = std::string(part.name), .xml = std::move(*xml)});
  }
  // After the body, so its paragraphs keep the indexes every reader gives them. The package
  // metadata is emptied in the copy but not shown: it is the document's title and owner.
  const std::size_t body = doc.paragraphs.size();
  for (std::size_t s = 0; s < doc.sections.size(); ++s) {
    for (const auto& hidden : detail::section_hidden_texts(doc.sections[s].xml)) {
      detail::append_hidden_paragraph(hidden.text, s, doc.paragraphs);
    }
    for (const auto& link : detail::section_link_texts(doc.sections[s].xml)) {
      detail::append_hidden_paragraph(link.text, s, doc.paragraphs);
    }
  }
  for (const auto& hidden : detail::header_hidden_texts(doc.header_xml)) {
    detail::append_hidden_paragraph(hidden.text, 0, doc.paragraphs);
  }
  doc.hidden = doc.paragraphs.size() - body;
  return doc;
}

}  // namespace velmora::hwp
