#pragma once
// The per-document JSON record of a run: its JSON with keys in byte order at every level and its
// pretty and compact texts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ready/convert.hpp"
#include "util/time.hpp"

namespace velmora::ready {

// A generic map: keys come out in ascending byte order.
using SortedJson = nlohmann::json;

struct RecordInput {
  std::string path;  // as text
  std::string rel;
  std::string file_type;
  std::string text_source;  // "text" or "ocr"
  std::string sha256;
  std::map<std::string, std::size_t> counts;
  std::size_t total = 0;
};

// `paragraphs` are the document's texts as read (for the metadata), `rewritten` the same texts after
// masking; `chunks` the document's chunks (the record lists one per rewritten text while both last).
SortedJson build_ai_ready_record(const RecordInput& item, const std::vector<std::string>& paragraphs,
                                 const std::vector<std::string>& rewritten, const std::vector<DocChunk>& chunks,
                                 const std::string& exported_at, bool pseudonym, const timeutil::Clock& clock);

// Two-space indent, ": " between key and value, UTF-8 as it is.
std::string json_to_string(const SortedJson& value);
// No blanks or line breaks.
std::string json_compact(const SortedJson& value);

}  // namespace velmora::ready
