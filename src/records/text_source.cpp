/*
 * Reads table words back to their enums by position, so each table must keep the order of its
 * enum.
 */
#include "records/text_source.hpp"

#include "util/json_read.hpp"

namespace velmora::records {

Result<TextSource> read_page_source(const json::Json& v) {
  std::array<std::string_view, kTextSourceWords.size()> words;
  // Only the page column is matched: "pdf" gives index 0, TextSource::Text.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = kTextSourceWords[i].page;
  auto at = json::read_variant(v, words);
  if (!at) return std::move(at).take_error();
  return static_cast<TextSource>(*at);
}

Result<ResultType> read_result_type(const json::Json& v) {
  auto at = json::read_variant(v, kResultTypeNames);
  if (!at) return std::move(at).take_error();
  return static_cast<ResultType>(*at);
}

}  // namespace velmora::records
