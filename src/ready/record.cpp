/*
 * Builds one document's record as a JSON tree and turns such trees into text. The builder pairs
 * rewritten texts with chunks by position, gathers the non-blank texts into one body, then adds
 * metadata, privacy counts and source details. Nothing is kept between calls, and serializing is a
 * separate step that takes the finished tree.
 */
#include "ready/record.hpp"

#include "util/text.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;

namespace {

SortedJson metadata_of(const std::vector<std::string>& paragraphs, const timeutil::Clock& clock) {
  // Passing through text rebuilds the metadata as SortedJson, so its nested keys are sorted too;
  // parse throws if the text is not valid JSON.
  return SortedJson::parse(json::dump(pii::extract_doc_metadata(paragraphs, clock)));
}

}  // namespace

SortedJson build_ai_ready_record(const RecordInput& item, const std::vector<std::string>& paragraphs,
                                 const std::vector<std::string>& rewritten, const std::vector<DocChunk>& chunks,
                                 const std::string& exported_at, bool pseudonym, const timeutil::Clock& clock) {
  SortedJson content;
  SortedJson chunk_list = SortedJson::array();
  // Stops at the shorter list: 3 texts and 2 chunks give 2 entries, yet the third text still
  // reaches "text" and "units" below.
  for (std::size_t i = 0; i < rewritten.size() && i < chunks.size(); ++i) {
    chunk_list.push_back({{"heading_path", chunks[i].heading_path},
                          {"index", i},
                          {"kind", chunks[i].kind},
                          {"tables", chunks[i].tables},
                          {"text", rewritten[i]},
                          {"token_estimate", chunks[i].tokens}});
  }
  std::vector<std::string> kept;
  for (const auto& p : rewritten) {
    // Trimming only decides whether a text is blank; a kept one retains its outer spaces. {"a", "
    // ", "b"} gives the text "a\nb" and 2 units.
    if (!text::trim(p).empty()) kept.push_back(p);
  }
  std::string joined;
  for (const auto& p : kept) {
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  content["chunks"] = std::move(chunk_list);
  // Null when chunks exist, since their entries already carry the texts.
  content["paragraphs"] = chunks.empty() ? SortedJson(kept) : SortedJson(nullptr);
  content["text"] = joined;
  content["units"] = kept.size();

  SortedJson notes = SortedJson::array();
  if (item.text_source == "ocr") notes.push_back(kOcrNote);
  if (item.total > 0) notes.push_back(kMaskedNote);

  SortedJson by_kind = SortedJson::object();
  for (const auto& [label, n] : item.counts) by_kind[label] = n;

  const std::string name = text::to_valid_utf8(fs::path(item.path).filename().string());
  SortedJson record;
  record["content"] = std::move(content);
  record["exported_at"] = exported_at;
  record["human_verification"] = {{"is_verified", false}, {"notes", std::move(notes)}, {"verified_at", nullptr},
                                  {"verifier", nullptr}};
  // The first 16 characters of the hash; a shorter or empty hash gives an empty id, not null.
  record["id"] = item.sha256.size() >= 16 ? item.sha256.substr(0, 16) : std::string();
  record["metadata"] = metadata_of(paragraphs, clock);
  record["privacy"] = {{"mask_char", pseudonym ? SortedJson(nullptr) : SortedJson("*")},
                       {"mapping_kept", false},
                       {"masked", true},
                       {"method", pseudonym ? "pseudonym" : "mask"},
                       {"pii_by_kind", std::move(by_kind)},
                       {"pii_found", item.total}};
  record["schema_version"] = "1.2";
  record["source"] = {{"file_name", name.empty() ? SortedJson(nullptr) : SortedJson(name)},
                      {"file_type", item.file_type},
                      {"relative_path", item.rel},
                      {"sha256", item.sha256},
                      {"text_source", item.text_source}};
  record["status"] = {{"data_ready", false}, {"state", "pending_review"}};
  return record;
}

std::string json_to_string(const SortedJson& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
  return value.dump(2, ' ', false, SortedJson::error_handler_t::replace);
}

std::string json_compact(const SortedJson& value) {
  // An indent of -1 selects the single-line form.
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

}  // namespace velmora::ready
