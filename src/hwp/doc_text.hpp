#pragma once
// Word-processor documents (HWPX packages and HWP 5 compound files): their paragraph text with the
// exact source of every character, for the masking to rewrite and the AI-ready conversion to read.
//
// Positions inside a paragraph count Unicode scalar values. A `DocText` belongs to the bytes it
// was read from: pairing it with other bytes is a programming error.
//
// Memory: the whole file and every section are held in memory, and each character of the body keeps
// where it came from. So that a small file cannot take the machine's memory, the sections together
// inflate to at most kMaxSectionBytes (refused while inflating), the body holds at most
// kMaxCharacters characters in kMaxParagraphs paragraphs, and an HWPX section is parsed only with at
// most kMaxMarkup tags and attributes; within them a document is read in about 1.5 GB. Errors are
// Korean texts for the user. No shared state: every function may run on any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmora::hwp {

using Bytes = std::vector<std::uint8_t>;

// 256 MiB: the largest inflated body, its section parts (HWPX) or section streams (HWP 5) together.
inline constexpr std::uint64_t kMaxSectionBytes = 256ull * 1024 * 1024;
// About 10,000 pages of text.
inline constexpr std::uint64_t kMaxCharacters = 16'000'000;
inline constexpr std::uint64_t kMaxParagraphs = 1'000'000;
// A parsed tree of at most 512 MiB (an element or attribute takes up to 64 bytes).
inline constexpr std::uint64_t kMaxMarkup = 8'000'000;

enum class DocFormat : std::uint8_t { Hwpx, Hwp };

// "hwpx" or "hwp", as replies and records name the format.
std::string_view doc_format_name(DocFormat format);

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

// Where a paragraph stands in a table: the innermost table cell that holds it. Tables are counted
// in the order their start is read, over the whole document.
struct CellPlace {
  std::size_t table = 0;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  bool operator==(const CellPlace&) const = default;
};

struct DocParagraph {
  std::string text;                // UTF-8
  std::vector<CharSource> sources; // one per character of `text`
  std::size_t section = 0;         // index in DocText::sections
  std::size_t offset = 0;          // HWP 5: where the paragraph-text record's data begins in `data`
  std::optional<CellPlace> cell;   // none outside tables
};

struct DocText {
  DocFormat format = DocFormat::Hwpx;
  std::vector<DocSection> sections;      // reading order: by section number
  // Nested paragraphs (cells, text boxes) before their holder. After the body, one paragraph for
  // each text the copy empties whole (alt texts, the authors of comments and tracked changes, memo
  // field commands, XML comments, the linked-document path) or masks where it is found again
  // (hyperlink targets), whose characters have no source; `hidden` counts them.
  std::vector<DocParagraph> paragraphs;
  std::size_t hidden = 0;
  std::uint64_t images = 0;              // embedded binary items (BinData)
  bool compressed = false;               // HWP 5: body streams are raw-deflated
  // The paragraph shapes live here, for readers of the document's structure; empty when the file
  // has none or it cannot be read (the text does not depend on it).
  std::string header_xml;                // HWPX: "Contents/header.xml"
  Bytes doc_info;                        // HWP 5: the DocInfo records, inflated when compressed
};

using Digest = std::array<std::uint8_t, 32>;  // SHA-256

// The format of the path's extension ("hwp" or "hwpx", any case); nothing for any other extension.
std::optional<DocFormat> doc_format_of(const std::filesystem::path& path);

// A document's paragraph texts as the masking and the AI-ready conversion read them.
struct DocParagraphs {
  DocFormat format = DocFormat::Hwpx;
  std::vector<std::string> paras;
  std::vector<std::optional<CellPlace>> cells;  // one per paragraph
  std::size_t hidden = 0;  // the last paragraphs, texts outside the body (DocText::hidden)
  std::uint64_t images = 0;
  Digest digest{};  // of the bytes read
};

// Reads the paragraphs without looking for anything in them; the failure is the user's Korean text.
Result<DocParagraphs> read_doc_paragraphs(const std::filesystem::path& path);

// ---- HWPX ---------------------------------------------------------------------------------------

Result<DocText> read_hwpx_text(std::span<const std::uint8_t> file);

// ---- HWP 5 --------------------------------------------------------------------------------------

Result<DocText> read_hwp_text(std::span<const std::uint8_t> file);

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

}  // namespace velmora::hwp
