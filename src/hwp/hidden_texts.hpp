#pragma once
// Text of an HWPX package outside the body paragraphs, where no mask can be placed character by
// character: descriptions of pictures and shapes (alt texts), the authors of comments and of
// tracked changes, XML comments of the sections and the header, and the package metadata (title,
// creator, last saver). The masked copy empties all of them; the scan shows all but the metadata as
// paragraphs after the body, so what is in them is found. Hyperlink targets are shown there too,
// so an address only the target holds is found; the copy masks what is found in them in place.
//
// Elements are matched by local name, whatever their prefix. Their content is found by the tag
// walker with every start tag read up to its real end (quotes respected), so a '>' inside an
// attribute value does not move it; text in CDATA sections is text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwp/doc_text.hpp"

namespace velmora::hwp::detail {

inline constexpr std::string_view kHeaderPart = "Contents/header.xml";
inline constexpr std::string_view kPackageMetadata = "Contents/content.hpf";

struct HiddenText {
  std::string text;    // decoded, for the scan
  XmlRange bytes;      // what holds it in the part, removed in the copy
};

// In a section part: shape comments, the "Author" parameters of comments and XML comments (removed
// whole, their markup with them).
std::vector<HiddenText> section_hidden_texts(std::string_view xml);
// In a section part: the "Command" and "Path" parameters of hyperlinks.
std::vector<HiddenText> section_link_texts(std::string_view xml);
// In "Contents/header.xml": the names of the authors of tracked changes and XML comments.
std::vector<HiddenText> header_hidden_texts(std::string_view xml);
// In "Contents/content.hpf": the texts of the title and meta elements.
std::vector<HiddenText> metadata_hidden_texts(std::string_view xml);

// Text the copy empties as a whole, after the body: a paragraph whose characters have no place of
// their own. Blank texts take no paragraph.
void append_hidden_paragraph(const std::string& text, std::size_t section, std::vector<DocParagraph>& paragraphs);

// HWP 5: text a section stream holds outside its paragraphs, as UTF-16 code units in the plain
// stream: the descriptions of objects (pictures, shapes, tables, equations) in their control
// headers and the command texts of memo fields. The copy blanks them unit for unit, so no record
// changes size. The commands of hyperlinks are found the same way; the copy masks what is found in
// them in place.
struct HwpHiddenText {
  std::string text;
  std::size_t offset = 0;  // of the first code unit in the stream
  std::size_t units = 0;
};

std::vector<HwpHiddenText> hwp_section_hidden_texts(std::span<const std::uint8_t> data);
std::vector<HwpHiddenText> hwp_section_link_texts(std::span<const std::uint8_t> data);

// Whether a description or command declares more code units than its record holds: where it ends
// is not known, so nothing of it can be blanked for sure.
bool hwp_section_has_unfit_texts(std::span<const std::uint8_t> data);

// HWP 5 "DocOptions/_LinkDoc": the path of a linked document (a user's folder names its owner),
// the copy zeroes it whole. Its text is the runs of its UTF-16 units between control units.
inline constexpr std::string_view kLinkDocStream = "DocOptions/_LinkDoc";
std::string hwp_link_doc_text(std::span<const std::uint8_t> stream);

// Authors the copy cannot blank because their records' layout is not known: a memo field's
// parameter data in a section, tracked changes and their authors in DocInfo.
bool hwp_section_has_memo_data(std::span<const std::uint8_t> data);
bool hwp_doc_info_has_change_authors(std::span<const std::uint8_t> doc_info);

}  // namespace velmora::hwp::detail
