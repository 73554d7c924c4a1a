#pragma once
// Masked copies of word-processor documents (HWPX packages and HWP 5 compound files, read by
// hwp/doc_text.hpp): chosen characters become '*' while everything else of the file is carried over.
//
// A paragraph's index in `DocText::paragraphs` is the index findings and masks use.
//
// Memory: the whole file, every section and the copy are held in memory. Errors are Korean texts
// for the user, except the archive and compound-file libraries' own texts where the rewrite fails
// inside them. No shared state: every function may run on any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hwp/doc_text.hpp"
#include "util/result.hpp"

namespace velmora::mask_doc {

// The document model and its readers are hwp/'s; the masking names them as its own.
using hwp::Bytes;
using hwp::CharSource;
using hwp::CodeUnits;
using hwp::Digest;
using hwp::doc_format_of;
using hwp::DocFormat;
using hwp::DocParagraph;
using hwp::DocParagraphs;
using hwp::DocSection;
using hwp::DocText;
using hwp::kMaxSectionBytes;
using hwp::read_doc_paragraphs;
using hwp::read_hwp_text;
using hwp::read_hwpx_text;
using hwp::XmlRange;

// For each paragraph in order, the ascending character indexes to hide.
using MaskedPositions = std::vector<std::vector<std::size_t>>;

// ---- HWPX ---------------------------------------------------------------------------------------

// The masked copy: section parts with the masked characters as '*', "Preview/PrvText.txt" and the
// preview pictures replaced; alt texts, the authors of comments and tracked changes, XML comments
// and the package metadata's title and meta texts emptied; every other entry copied as stored. `masked_texts` are the paragraph texts with the masks applied.
Result<Bytes> rewrite_hwpx(std::span<const std::uint8_t> file, const DocText& doc,
                           const MaskedPositions& masked, const std::vector<std::string>& masked_texts);

// ---- HWP 5 --------------------------------------------------------------------------------------

// The masked copy as a new compound file of the source's version and root class id, without the
// edit history and the summary information, with previews replaced and the linked-document path
// zeroed; refused when a description or field command does not fit its record. Overwrites the section data
// of `doc`, so a `DocText` serves one rewrite.
Result<Bytes> rewrite_hwp(std::span<const std::uint8_t> file, DocText& doc, const MaskedPositions& masked,
                          const std::vector<std::string>& masked_texts);

// ---- Previews (both formats) --------------------------------------------------------------------

// The texts joined by "\r\n", cut to the first 1023 characters.
std::string masked_preview_text(const std::vector<std::string>& masked_texts);

// A white picture of the same size (1 x 1 when unknown) and, where it can, the same format
// (PNG, JPEG, GIF, BMP; PNG otherwise).
Bytes blank_preview_image(std::span<const std::uint8_t> picture);

}  // namespace velmora::mask_doc
