#pragma once
// Section parts and the markup of other parts. A well-formed section is read as XML (pugixml):
// paragraphs, runs and spacing elements are those whose prefix is bound to the paragraph namespace,
// whatever the prefix, and CDATA text is text. The tag walker below serves the other parts and a
// section that is not well-formed: markup is walked left to right without building a tree,
// comments, CDATA sections and declarations are stepped over, a tag runs from '<' to the next '>',
// and an unterminated construct ends the walk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "hwp/doc_text.hpp"

namespace velmora::hwp::detail {

struct ReadBudget;

struct Tag {
  std::string_view name;  // leading '/' removed, up to the first white space or '/'
  bool end = false;       // "</name>"
  bool self_closing = false;
  std::size_t begin = 0;  // offset of '<'
};

// Calls on_text(begin, end) for every stretch between markup and on_tag for every tag.
void walk_markup(std::string_view xml, const std::function<void(std::size_t, std::size_t)>& on_text,
                 const std::function<void(const Tag&)>& on_tag);

// The byte length of a UTF-8 sequence from its lead byte (of text known to be UTF-8).
std::size_t utf8_length(unsigned char lead);

// Appends the characters of xml[begin, end) to `para`: references become one character whose
// source spans the whole reference; anything else keeps its own bytes. `xml` is valid UTF-8.
void decode_text(std::string_view xml, std::size_t begin, std::size_t end, DocParagraph& para);

// Appends the characters of a CDATA section's content xml[begin, end) as written, each with its own
// bytes.
void decode_literal(std::string_view xml, std::size_t begin, std::size_t end, DocParagraph& para);

// The paragraphs one section part closes, in closing order (nested ones before their holder),
// every character with the bytes it came from, and those in table cells with their cell's place;
// `tables` counts the tables of the document so far. A part that is not well-formed gives no places.
// False when the part would take more than is left of `budget` (what it added is then unfinished).
bool scan_section(std::string_view xml, std::size_t section, std::vector<DocParagraph>& paragraphs,
                  std::size_t& tables, ReadBudget& budget);

// "[+]digits" fitting in 64 bits; nullopt for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view digits);

}  // namespace velmora::hwp::detail
