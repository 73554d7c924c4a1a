#pragma once
// A document read as text: its paragraphs in reading order, where the text came from, and the
// chunks of a word-processor document, as the readers give them and the AI-ready records keep them;
// for a document read from page pictures, the rows of each page its paragraphs were made from.
#include <cstdint>
#include <string>
#include <vector>

#include "records/char_row.hpp"
#include "records/text_source.hpp"

namespace velmora::records {

// One piece of a document, as later stored and shown.
struct DocChunk {
  std::string text;
  std::vector<std::string> heading_path;  // outermost first
  std::string kind;                       // "text", "table" or "mixed"
  std::uint64_t tokens = 0;
  std::uint32_t tables = 0;  // tables the word-processor reader lists inside; 0 for our own chunks
  bool operator==(const DocChunk&) const = default;
};

struct TextDocument {
  std::string format;  // "hwp"/"hwpx", "pdf", "image", "xlsx" for every workbook, else the extension
  TextSource source = TextSource::Text;
  std::vector<std::string> paragraphs;  // reading order
  std::vector<DocChunk> chunks;         // only for chunked HWP/HWPX: then one paragraph per chunk
  // Per page of a PDF or picture, in page order, the rows its paragraphs were read from: where a
  // value stands beside or under its label, which the paragraphs no longer show. Empty otherwise.
  std::vector<std::vector<CharRow>> pages{};
};

}  // namespace velmora::records
