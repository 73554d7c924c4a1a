#pragma once
// Where a text came from, and the kind of a recognition result: kept as enums inside, named only
// where a record is written or read, by the one table of each below.
#include <array>
#include <cstdint>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::records {

// Where a text came from: the file's own characters (a PDF page's text layer, a document's text) or
// OCR, for any part of it.
enum class TextSource : std::uint8_t { Text, Ocr };

// The words of a text source, by TextSource: as a page's lines are told apart (a recognition
// result's `text_source`, a masking page's `source`, the ledger's `source`: "pdf" for a text layer)
// and as a whole document's text is (the scan reports and the AI-ready records).
struct TextSourceWords {
  std::string_view page;
  std::string_view document;
};
inline constexpr std::array<TextSourceWords, 2> kTextSourceWords = {{{"pdf", "text"}, {"ocr", "ocr"}}};

// "pdf" or "ocr".
constexpr std::string_view page_source_name(TextSource source) {
  return kTextSourceWords[static_cast<std::size_t>(source)].page;
}
// "text" or "ocr".
constexpr std::string_view text_source_name(TextSource source) {
  return kTextSourceWords[static_cast<std::size_t>(source)].document;
}
// A page's word read back; another word is an unknown variant.
Result<TextSource> read_page_source(const json::Json& v);

// The kind of a recognition result; a failed one is `Error`.
enum class ResultType : std::uint8_t { Ocr, ObjectDetection, Classification, Error };

// The words of `result_type`, by ResultType.
inline constexpr std::array<std::string_view, 4> kResultTypeNames = {"ocr", "object_detection", "classification",
                                                                     "error"};

constexpr std::string_view result_type_name(ResultType type) { return kResultTypeNames[static_cast<std::size_t>(type)]; }
// A word of the table read back; another word is an unknown variant.
Result<ResultType> read_result_type(const json::Json& v);

}  // namespace velmora::records
