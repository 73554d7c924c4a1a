#pragma once
// The per-document JSON record of a run and the small helpers around it: the record's JSON with keys
// in byte order at every level, its pretty text, a file's SHA-256, the local time in RFC 3339 and
// file names without the characters Windows refuses. Pure apart from reading the hashed file.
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

// 64 lower-case hex digits; empty when the file cannot be read.
std::string file_sha256(const std::filesystem::path& path);

// " * / : < > ? \ |" each become '_'.
std::string safe_file_name(std::string_view name);

// 2025-03-04T09:05:03.120+09:00: the fraction only when there is one, the offset never "Z".
std::string format_rfc3339(timeutil::SystemTime t);

}  // namespace velmora::ready
