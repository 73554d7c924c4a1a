/*
 * Turns a document's text into a record for export in two steps. The first hides personal data in
 * the paragraphs and chunk headings together and derives the metadata from the result; the second
 * lays that result out as JSON beside facts about the source file and the scan. The second step
 * takes the first one's output, and both pair paragraphs and heading paths with the document's
 * chunks by index, so neither list may be reordered or thinned out in between.
 */
#include "ai_ready/ai_ready.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "pii/text_mask.hpp"
#include "util/text.hpp"

namespace velmora::ai_ready {

namespace fs = std::filesystem;

namespace {

bool is_blank(const std::string& s) { return text::trim(s).empty(); }

}  // namespace

RewrittenDocument rewrite_document(pii::NerSlot& ner, const engine::ModelsDir& models, const records::TextDocument& doc,
                                   const pii::MaskOptions& options, bool pseudonym, const timeutil::Clock& clock) {
  // Paragraphs come first, then each chunk's headings in chunk order; the split after masking
  // relies on this layout. With 3 paragraphs and heading paths of 2 and 1 entries, texts 0-2 are
  // paragraphs, 3-4 belong to the first chunk and 5 to the second.
  std::vector<std::string> texts = doc.paragraphs;
  for (const auto& chunk : doc.chunks) texts.insert(texts.end(), chunk.heading_path.begin(), chunk.heading_path.end());
  // A delimited file is a table: its header cells name the kinds of the fields below them.
  std::vector<pii::DocFinding> table_findings;
  if (const auto delimiter = pii::table_delimiter(doc.format)) {
    table_findings = pii::find_table_spans(doc.paragraphs, pii::delimited_tables(doc.paragraphs, *delimiter),
                                           pseudonym ? pii::whole_number_options(options) : options);
  }
  // What the page layout shows (a value beside or under its label) is hidden here as in the
  // masked copy.
  const pii::FoundValues known =
      pii::document_values(doc.paragraphs, doc.pages, pseudonym ? pii::whole_number_options(options) : options);
  // Either call must return one text per input, in input order, or the split below would hand
  // headings to the wrong chunk.
  pii::PiiTextResult result = pseudonym ? pii::pseudonymize_pii_text(ner, models, texts, options, table_findings, known)
                                        : pii::mask_pii_text(ner, models, texts, options, table_findings, known);
  RewrittenDocument out;
  out.counts = std::move(result.counts);
  const std::size_t n = doc.paragraphs.size();
  out.paragraphs.assign(std::make_move_iterator(result.paragraphs.begin()),
                        std::make_move_iterator(result.paragraphs.begin() + static_cast<std::ptrdiff_t>(n)));
  // Runs on across the chunks without a reset. A chunk with no headings still adds an empty path,
  // which keeps heading paths and chunks aligned.
  std::size_t next = n;
  for (const auto& chunk : doc.chunks) {
    std::vector<std::string> path;
    for (std::size_t k = 0; k < chunk.heading_path.size(); ++k) path.push_back(std::move(result.paragraphs[next++]));
    out.heading_paths.push_back(std::move(path));
  }
  // The title and the rest must not show what the text hides; a date is no personal data and is
  // kept even where a rule took it for a number.
  out.metadata = extract_doc_metadata(out.paragraphs, clock);
  out.metadata["doc_date"] = extract_doc_metadata(doc.paragraphs, clock)["doc_date"];
  return out;
}

AiReadyDocument build_ai_ready_record(const pii::PiiScanItem& item, const records::TextDocument& doc, const RewrittenDocument& rewritten,
                                 const std::string& exported_at, bool pseudonym) {
  // Blank paragraphs are left out of the joined text and the unit count, but not out of the
  // chunks, whose index must stay true: "A", "", "B" gives the text "A\nB" and 2 units.
  std::vector<std::string> kept;
  for (const auto& p : rewritten.paragraphs) {
    if (!is_blank(p)) kept.push_back(p);
  }
  std::string joined;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) joined += '\n';
    joined += kept[k];
  }

  json::Json chunks = json::Json::array();
  // Stops at the shorter list, so a document without chunks gets an empty array.
  for (std::size_t i = 0; i < rewritten.paragraphs.size() && i < doc.chunks.size(); ++i) {
    const records::DocChunk& chunk = doc.chunks[i];
    json::Json c = json::Json::object();
    c["heading_path"] = i < rewritten.heading_paths.size() ? rewritten.heading_paths[i] : chunk.heading_path;
    c["index"] = i;
    c["kind"] = chunk.kind;
    c["tables"] = chunk.tables;
    c["text"] = rewritten.paragraphs[i];
    c["token_estimate"] = chunk.tokens;
    chunks.push_back(std::move(c));
  }
  json::Json content = json::Json::object();
  content["chunks"] = std::move(chunks);
  // Null when there are chunks, as these already carry the paragraphs one by one.
  content["paragraphs"] = doc.chunks.empty() ? json::Json(kept) : json::Json(nullptr);
  content["text"] = joined;
  content["units"] = kept.size();

  json::Json notes = json::Json::array();
  // An item without a source compares unequal here and gets no OCR note.
  if (item.source == records::TextSource::Ocr) notes.push_back(kOcrNote);
  if (item.total > 0) notes.push_back(kMaskedNote);
  json::Json check = json::Json::object();
  check["is_verified"] = false;
  check["notes"] = std::move(notes);
  check["verified_at"] = nullptr;
  check["verifier"] = nullptr;

  json::Json privacy = json::Json::object();
  privacy["mapping_kept"] = false;
  privacy["mask_char"] = pseudonym ? json::Json(nullptr) : json::Json("*");
  privacy["masked"] = true;
  privacy["method"] = pseudonym ? "pseudonym" : "mask";
  privacy["pii_by_kind"] = pii::label_count_json(item.counts);
  privacy["pii_found"] = item.total;

  const fs::path path(item.path);
  json::Json source = json::Json::object();
  // A file name may hold arbitrary bytes on Linux, while JSON text has to be valid UTF-8.
  source["file_name"] = path.has_filename() ? json::Json(text::to_valid_utf8(path.filename().string())) : json::Json(nullptr);
  source["file_type"] = doc.format;
  source["relative_path"] = item.rel;
  source["sha256"] = item.sha256;
  source["text_source"] = item.source ? records::text_source_name(*item.source) : std::string_view();

  json::Json status = json::Json::object();
  status["data_ready"] = false;
  status["state"] = "pending_review";

  json::Json record = json::Json::object();
  record["content"] = std::move(content);
  record["exported_at"] = exported_at;
  record["human_verification"] = std::move(check);
  // Items with the same hash share an id, whatever their paths; a hash under 16 characters gives
  // an empty id.
  record["id"] = item.sha256.size() >= 16 ? item.sha256.substr(0, 16) : std::string();
  record["metadata"] = rewritten.metadata;
  record["privacy"] = std::move(privacy);
  record["schema_version"] = kAiReadySchema;
  record["source"] = std::move(source);
  record["status"] = std::move(status);
  return record;
}

}  // namespace velmora::ai_ready
