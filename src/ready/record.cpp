#include "ready/record.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <cstdlib>

#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;

namespace {

SortedJson metadata_of(const std::vector<std::string>& paragraphs, const timeutil::Clock& clock) {
  return SortedJson::parse(json::dump(pii::extract_doc_metadata(paragraphs, clock)));
}

}  // namespace

SortedJson build_ai_ready_record(const RecordInput& item, const std::vector<std::string>& paragraphs,
                                 const std::vector<std::string>& rewritten, const std::vector<DocChunk>& chunks,
                                 const std::string& exported_at, bool pseudonym, const timeutil::Clock& clock) {
  SortedJson content;
  SortedJson chunk_list = SortedJson::array();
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
    if (!text::trim(p).empty()) kept.push_back(p);
  }
  std::string joined;
  for (const auto& p : kept) {
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  content["chunks"] = std::move(chunk_list);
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
  return value.dump(2, ' ', false, SortedJson::error_handler_t::replace);
}

std::string json_compact(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::string file_sha256(const fs::path& path) {
  // Inputs over the size limit are skipped before they are hashed, so reading whole is bounded.
  auto bytes = files::read_all(path);
  if (!bytes) return {};
  return crypto::sha256_hex(*bytes);
}

std::string safe_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string format_rfc3339(timeutil::SystemTime t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  const auto secs = floor<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
    else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
    else out += fmt::format(".{:09}", nanos);
  }
  const long offset = tm.tm_gmtoff / 60;
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
  return out;
}

}  // namespace velmora::ready
