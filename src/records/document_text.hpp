#pragma once
// A document read as text: its paragraphs in reading order, where the text came from, and the
// chunks of a word-processor document, as the readers give them and the AI-ready records keep them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Where a document's text came from: its own characters, or OCR for any part of it.
enum class TextSource : std::uint8_t { Text, Ocr };

// "text" or "ocr", as the scan reports and the AI-ready records write it.
constexpr std::string_view text_source_name(TextSource source) { return source == TextSource::Ocr ? "ocr" : "text"; }

struct TextDocument {
  std::string format;  // "hwp"/"hwpx", "pdf", "image", "xlsx" for every workbook, else the extension
  TextSource source = TextSource::Text;
  std::vector<std::string> paragraphs;  // reading order
  std::vector<DocChunk> chunks;         // only for chunked HWP/HWPX: then one paragraph per chunk
};

}  // namespace velmora::records
