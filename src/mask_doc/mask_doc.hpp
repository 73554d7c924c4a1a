#pragma once
// Word-processor documents (HWPX packages and HWP 5 compound files): their paragraph text with the
// exact source of every character, and masked copies in which chosen characters become '*' while
// everything else of the file is carried over.
//
// Positions inside a paragraph count Unicode scalar values. A paragraph's index in
// `DocText::paragraphs` is the index findings and masks use. A `DocText` belongs to the bytes it
// was read from: pairing it with other bytes is a programming error.
//
// Memory: the whole file, every section and the copy are held in memory; one section part or
// stream may inflate to at most kMaxSectionBytes, a larger one is refused while inflating.
// Errors are Korean texts for the user, except the archive and compound-file libraries' own texts
// where the rewrite fails inside them. No shared state: every function may run on any thread.
#include <cstddef>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmora::mask_doc {

using Bytes = std::vector<std::uint8_t>;

// 256 MiB: the largest inflated section part (HWPX) or section stream (HWP 5).
inline constexpr std::uint64_t kMaxSectionBytes = 256ull * 1024 * 1024;

enum class DocFormat : std::uint8_t { Hwpx, Hwp };

// HWPX: the character's bytes in the section's `xml`, [start, end); a whole "&...;" for a reference.
struct XmlRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const XmlRange&) const = default;
};

// HWP 5: the character's first UTF-16 code unit in the paragraph-text record and its unit count.
struct CodeUnits {
  std::uint32_t unit = 0;
  std::uint32_t width = 0;
  bool operator==(const CodeUnits&) const = default;
};

// None (std::monostate): a space made by a spacing element or a control; it has no text of its own.
using CharSource = std::variant<std::monostate, XmlRange, CodeUnits>;

struct DocSection {
  std::string name;               // HWPX: the ZIP entry name ("Contents/section0.xml")
  std::string xml;                // HWPX: the whole part as UTF-8
  std::string path;               // HWP 5: the stream path ("BodyText/Section0")
  std::vector<std::uint8_t> data; // HWP 5: the plain record stream (inflated when compressed)
};

struct DocParagraph {
  std::string text;                // UTF-8
  std::vector<CharSource> sources; // one per character of `text`
  std::size_t section = 0;         // index in DocText::sections
  std::size_t offset = 0;          // HWP 5: where the paragraph-text record's data begins in `data`
};

struct DocText {
  DocFormat format = DocFormat::Hwpx;
  std::vector<DocSection> sections;      // reading order: by section number
  // Nested paragraphs (cells, text boxes) before their holder. HWPX: after the body, one paragraph
  // for each text the copy empties whole (alt texts, the authors of comments and tracked changes),
  // whose characters have no source; `hidden` counts them.
  std::vector<DocParagraph> paragraphs;
  std::size_t hidden = 0;
  std::uint64_t images = 0;              // embedded binary items (BinData)
  bool compressed = false;               // HWP 5: body streams are raw-deflated
  // The paragraph shapes live here, for readers of the document's structure; empty when the file
  // has none or it cannot be read (the text does not depend on it).
  std::string header_xml;                // HWPX: "Contents/header.xml"
  Bytes doc_info;                        // HWP 5: the DocInfo records, inflated when compressed
};

// For each paragraph in order, the ascending character indexes to hide.
using MaskedPositions = std::vector<std::vector<std::size_t>>;

using Digest = std::array<std::uint8_t, 32>;

// "hwp" or "hwpx" from the path's extension (any case); nothing for any other extension.
std::optional<std::string> doc_format_of(const std::filesystem::path& path);

// A document's paragraph texts as the masking reads them.
struct DocParagraphs {
  std::string format;  // "hwp" or "hwpx"
  std::vector<std::string> paras;
  std::uint64_t images = 0;
  Digest digest{};  // of the bytes read
};

// Reads the paragraphs without looking for anything in them; the failure is the user's Korean text.
Result<DocParagraphs> read_doc_paragraphs(const std::filesystem::path& path);

// ---- HWPX ---------------------------------------------------------------------------------------

Result<DocText> read_hwpx_text(std::span<const std::uint8_t> file);

// The masked copy: section parts with the masked characters as '*', "Preview/PrvText.txt" and the
// preview pictures replaced; alt texts, the authors of comments and tracked changes and the package
// metadata's title and meta texts emptied; every other entry copied as stored. `masked_texts` are the paragraph texts with the masks applied.
Result<Bytes> rewrite_hwpx(std::span<const std::uint8_t> file, const DocText& doc,
                           const MaskedPositions& masked, const std::vector<std::string>& masked_texts);

// ---- HWP 5 --------------------------------------------------------------------------------------

Result<DocText> read_hwp_text(std::span<const std::uint8_t> file);

// The masked copy as a new compound file of the source's version and root class id, without the
// edit history and the summary information, with previews replaced. Overwrites the section data
// of `doc`, so a `DocText` serves one rewrite.
Result<Bytes> rewrite_hwp(std::span<const std::uint8_t> file, DocText& doc, const MaskedPositions& masked,
                          const std::vector<std::string>& masked_texts);

// One record of an HWP 5 record stream: tag, nesting level and where its data lies in the stream.
struct HwpRecord {
  std::uint32_t tag = 0;
  std::uint32_t level = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Calls visit for every record of a plain record stream (a section or DocInfo); a record that runs
// past the end gives the truncation message.
Result<void> walk_hwp_records(std::span<const std::uint8_t> data, const std::function<void(const HwpRecord&)>& visit);

// The characters of a paragraph-text record's data; controls are dropped, tabs and line breaks
// become blanks.
DocParagraph decode_hwp_para_text(std::span<const std::uint8_t> record);

// ---- Previews (both formats) --------------------------------------------------------------------

// The texts joined by "\r\n", cut to the first 1023 characters.
std::string masked_preview_text(const std::vector<std::string>& masked_texts);

// A white picture of the same size (1 x 1 when unknown) and, where it can, the same format
// (PNG, JPEG, GIF, BMP; PNG otherwise).
Bytes blank_preview_image(std::span<const std::uint8_t> picture);

}  // namespace velmora::mask_doc
