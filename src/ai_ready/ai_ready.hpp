#pragma once
// A read document made ready for AI: its text with personal data masked or pseudonymised, its simple
// metadata, and the record written for it, by the folder scan and the AI-ready run alike.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/scan_item.hpp"
#include "records/document_text.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace velmora::ai_ready {

// A document's text after masking or pseudonyms. The headings of chunks go through the same call as
// the paragraphs, so one value keeps one pseudonym and what a heading hides stays hidden.
struct RewrittenDocument {
  std::map<std::string, std::size_t> counts;  // paragraphs and headings together
  std::vector<std::string> paragraphs;        // one per paragraph of the document
  std::vector<std::vector<std::string>> heading_paths;  // one per chunk
  json::Json metadata;  // from the rewritten paragraphs, with the date as read
};

RewrittenDocument rewrite_document(pii::NerSlot& ner, const engine::ModelsDir& models, const records::TextDocument& doc,
                                   const pii::MaskOptions& options, bool pseudonym, const timeutil::Clock& clock);

// The record of one document: its text with personal data masked or pseudonymised, where it came
// from, what was hidden, simple metadata, and empty fields for a later human check; a JSON object of
// schema "1.2", every object's keys in ascending byte order.
using AiReadyDocument = json::Json;
inline constexpr std::string_view kAiReadySchema = "1.2";

AiReadyDocument build_ai_ready_record(const pii::PiiScanItem& item, const records::TextDocument& doc, const RewrittenDocument& rewritten,
                                 const std::string& exported_at, bool pseudonym);

inline constexpr std::string_view kOcrNote = "그림 글자 인식 결과라 틀린 글자가 있을 수 있음 — 원본과 비교";
inline constexpr std::string_view kMaskedNote = "개인정보를 가렸음 — 빠진 곳이 없는지 확인";

// {"department", "doc_date", "doc_no", "title"} read from the paragraphs' lines.
json::Json extract_doc_metadata(const std::vector<std::string>& paragraphs, const timeutil::Clock& clock);

// The path's file name without its last extension (invalid bytes become U+FFFD); empty when the
// path has no file name.
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace velmora::ai_ready
