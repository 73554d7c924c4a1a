#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "hwp/doc_text.hpp"
#include "hwp/hidden_texts.hpp"
#include "hwp/hwpx_parts.hpp"
#include "hwp/messages.hpp"
#include "hwp/read_budget.hpp"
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
  detail::ReadBudget budget;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string_view name = archive->name(i);
    if (!names.insert(name).second) {
      return fail(fmt::format(fmt::runtime(messages::kHwpxRepeatedEntry), text::to_valid_utf8(std::string(name))));
    }
    if (name.starts_with("BinData/") && !name.ends_with('/')) ++doc.images;
    if (name == detail::kHeaderPart) {
      // Kept only within the budget: the text does not depend on it.
      auto header = archive->read(i, budget.body_bytes);
      if (header && text::is_valid_utf8(*header) && detail::markup_count(*header) <= kMaxMarkup) {
        budget.body_bytes -= header->size();
        doc.header_xml = std::move(*header);
      }
    }
  }
  std::size_t tables = 0;
  for (const detail::SectionPart& part : parts) {
    auto xml = archive->read(part.index, budget.body_bytes);
    if (!xml) {
      const auto& error = xml.error();
      switch (error.kind) {
        case ZipArchive::ReadError::Kind::Open: return fail(error.text);
        case ZipArchive::ReadError::Kind::TooLarge: return fail(messages::kHwpxTooLarge);
        case ZipArchive::ReadError::Kind::Read: return fail(messages::kHwpxUnreadable);
      }
    }
    if (!text::is_valid_utf8(*xml)) return fail(messages::kHwpxUnreadable);
    budget.body_bytes -= xml->size();
    if (!detail::scan_section(*xml, doc.sections.size(), doc.paragraphs, tables, budget)) {
      return fail(messages::kTooMuchText);
    }
    doc.sections.push_back(DocSection{.name = std::string(part.name), .xml = std::move(*xml)});
  }
  // After the body, so its paragraphs keep the indexes every reader gives them. The package
  // metadata is emptied in the copy but not shown: it is the document's title and owner.
  const std::size_t body = doc.paragraphs.size();
  const auto hide = [&](const std::string& text, std::size_t section) {
    if (!budget.take_paragraph(text)) return false;
    detail::append_hidden_paragraph(text, section, doc.paragraphs);
    return true;
  };
  for (std::size_t s = 0; s < doc.sections.size(); ++s) {
    for (const auto& hidden : detail::section_hidden_texts(doc.sections[s].xml)) {
      if (!hide(hidden.text, s)) return fail(messages::kTooMuchText);
    }
    for (const auto& link : detail::section_link_texts(doc.sections[s].xml)) {
      if (!hide(link.text, s)) return fail(messages::kTooMuchText);
    }
  }
  for (const auto& hidden : detail::header_hidden_texts(doc.header_xml)) {
    if (!hide(hidden.text, 0)) return fail(messages::kTooMuchText);
  }
  doc.hidden = doc.paragraphs.size() - body;
  return doc;
}

}  // namespace velmora::hwp
