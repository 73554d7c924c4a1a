#include <algorithm>
#include <cctype>
#include <string>

#include "mask_doc/mask_doc.hpp"
#include "mask_doc/masked_runs.hpp"
#include "mask_doc/messages.hpp"
#include "mask_doc/xml_scan.hpp"
#include "mask_doc/zip_archive.hpp"

namespace velmora::mask_doc {
namespace {

using detail::ZipArchive;

constexpr std::string_view kPreviewText = "Preview/PrvText.txt";
constexpr std::string_view kPackageMetadata = "Contents/content.hpf";

// Texts of hp:stringParam elements (hyperlink targets, field parameters): every occurrence of a
// masked run becomes '*' per character.
void add_string_param_edits(std::string_view xml, const std::vector<std::u32string>& runs,
                            std::vector<XmlRange>& edits) {
  if (runs.empty()) return;
  bool in_param = false;
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    if (!in_param || begin == end) return;
    DocParagraph param;
    detail::decode_text(xml, begin, end, param);
    const std::u32string chars = detail::code_points(param.text);
    for (const auto& [at, length] : detail::find_runs(chars, runs)) {
      for (std::size_t k = at; k < at + length; ++k) edits.push_back(std::get<XmlRange>(param.sources[k]));
    }
  };
  const auto on_tag = [&](const detail::Tag& tag) {
    in_param = tag.name == "hp:stringParam" && !tag.end && !tag.self_closing;
  };
  detail::walk_markup(xml, on_text, on_tag);
}

std::string apply_edits(std::string_view xml, std::vector<XmlRange> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const XmlRange& a, const XmlRange& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::string out;
  out.reserve(xml.size());
  std::size_t pos = 0;
  for (const XmlRange& edit : edits) {
    if (edit.start < pos) continue;  // the same character reached twice
    out.append(xml.substr(pos, edit.start - pos));
    out.push_back('*');
    pos = edit.end;
  }
  out.append(xml.substr(pos));
  return out;
}

// The package metadata names the author and often the subject: the texts of its title and meta
// elements are emptied, their attributes kept.
std::string empty_metadata_texts(std::string_view xml) {
  const auto is_text_element = [](std::string_view name) {
    const std::size_t colon = name.find(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    return local == "title" || name == "opf:meta";
  };
  std::vector<XmlRange> cuts;
  std::string_view open_name;
  std::size_t open_after = 0;
  const auto on_text = [](std::size_t, std::size_t) {};
  const auto on_tag = [&](const detail::Tag& tag) {
    if (!tag.end && !tag.self_closing && is_text_element(tag.name) && open_name.empty()) {
      open_name = tag.name;
      open_after = tag.after;
    } else if (tag.end && tag.name == open_name) {
      cuts.push_back(XmlRange{open_after, tag.begin});
      open_name = {};
    }
  };
  detail::walk_markup(xml, on_text, on_tag);
  std::string out;
  std::size_t pos = 0;
  for (const XmlRange& cut : cuts) {
    out.append(xml.substr(pos, cut.start - pos));
    pos = cut.end;
  }
  out.append(xml.substr(pos));
  return out;
}

bool is_preview_picture(std::string_view name) {
  if (!name.starts_with("Preview/") || name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

}  // namespace

Result<Bytes> rewrite_hwpx(std::span<const std::uint8_t> file, const DocText& doc, const MaskedPositions& masked,
                           const std::vector<std::string>& masked_texts) {
  std::vector<std::vector<XmlRange>> edits(doc.sections.size());
  for (std::size_t p = 0; p < doc.paragraphs.size() && p < masked.size(); ++p) {
    const DocParagraph& para = doc.paragraphs[p];
    for (const std::size_t k : masked[p]) {
      if (k >= para.sources.size()) continue;
      if (const auto* range = std::get_if<XmlRange>(&para.sources[k])) edits[para.section].push_back(*range);
    }
  }
  const std::vector<std::u32string> runs = detail::masked_runs(doc, masked);
  for (std::size_t s = 0; s < doc.sections.size(); ++s) add_string_param_edits(doc.sections[s].xml, runs, edits[s]);

  auto archive = ZipArchive::open(file, true);
  if (!archive) return fail(archive.error());
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string name(archive->name(i));
    std::string content;
    const auto section = std::find_if(doc.sections.begin(), doc.sections.end(),
                                      [&](const DocSection& s) { return s.name == name; });
    if (section != doc.sections.end()) {
      content = apply_edits(section->xml, std::move(edits[static_cast<std::size_t>(section - doc.sections.begin())]));
    } else if (name == kPreviewText) {
      content = masked_preview_text(masked_texts);
    } else if (is_preview_picture(name) || name == kPackageMetadata) {
      auto stored = archive->read(i, kMaxSectionBytes);
      if (!stored) {
        if (stored.error().kind == ZipArchive::ReadError::Kind::TooLarge) return fail(messages::kHwpxTooLarge);
        return fail(stored.error().text);
      }
      if (name == kPackageMetadata) {
        content = empty_metadata_texts(*stored);
      } else {
        const Bytes blank = blank_preview_image(
            std::span(reinterpret_cast<const std::uint8_t*>(stored->data()), stored->size()));
        content.assign(blank.begin(), blank.end());
      }
    } else {
      continue;
    }
    const std::uint16_t method = archive->compression_method(i);
    if (auto replaced = archive->replace(i, std::move(content), method); !replaced) return fail(replaced.error());
  }
  return archive->finish();
}

}  // namespace velmora::mask_doc
