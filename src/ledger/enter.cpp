#include "ledger/ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "evidence/evidence.hpp"
#include "extract/extract.hpp"
#include "extract/pages.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace velmora::ledger {

namespace fs = std::filesystem;
using records::ExtractedFields;

namespace {

// The parser's note on a total read off a picture that nothing else bears out.
constexpr std::string_view kUnconfirmedTotal =
    "합계가 공급가액 + 부가세나 품목 금액의 합으로 확인되지 않습니다. 원본과 비교해 주세요.";
constexpr std::string_view kNoKind = "문서";

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// A page's name ("{name}#p{n}", or the batch's "{name} · {n}쪽") made the name of pages first to last.
std::string page_label(const std::string& name, std::size_t first, std::size_t last) {
  if (const std::size_t mark = name.rfind("#p"); mark != std::string::npos) {
    return fmt::format("{}#p{}-{}", name.substr(0, mark), first, last);
  }
  constexpr std::string_view kPages = "쪽";
  const std::size_t dot = name.rfind(" · ");
  if (dot == std::string::npos || !name.ends_with(kPages)) return name;
  return fmt::format("{} · {}-{}{}", name.substr(0, dot), first, last, kPages);
}

// An evidence copy another record of the same file holds, when it is still there unchanged.
Result<std::optional<std::string>> evidence_of_file(db::HistoryDb& db, const std::vector<FileRecord>& rows,
                                                    std::string_view file_sha256) {
  for (const FileRecord& row : rows) {
    auto stored = load_record(db, row.id);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) continue;
    const std::string& path = (*stored)->fields.evidence_path;
    if (regular_file(path) && crypto::file_sha256(path) == file_sha256) return std::optional<std::string>(path);
  }
  return std::optional<std::string>();
}

// The record filed with its evidence: a copy another record of the file holds, else a new one.
Result<void> file_evidence_once(db::HistoryDb& db, const EntryEnv& env, const EntrySource& source,
                                const std::vector<FileRecord>& rows, LedgerRecord& record, Entry& entry) {
  if (!record.fields.evidence_path.empty() || !env.evidence_root) return ok();
  auto held = evidence_of_file(db, rows, source.file_sha256);
  if (!held) return std::move(held).take_error();
  if (*held) {
    record.fields.evidence_path = **held;
    return ok();
  }
  const ExtractedFields& f = record.fields;
  // A list holds many documents: its copy keeps the list's own name.
  const std::optional<std::string> stem =
      source.kind == SourceKind::kInvoiceList
          ? std::nullopt
          : std::optional(evidence::evidence_stem(f.doc_date, f.vendor, f.total_amount, env.clock));
  auto filed = evidence::file_evidence(*env.evidence_root, source.file, f.doc_date, stem, env.clock);
  if (filed) {
    record.fields.evidence_path = filed->string();
    return ok();
  }
  entry.evidence_error = filed.error();
  record.fields.warnings.push_back(fmt::format(fmt::runtime(kEvidenceFailed), filed.error()));
  return ok();
}

// The record of the page before, when this page goes on its document: a page saved on its own
// (from the page or the batch) after the one before it.
Result<std::optional<LedgerRecord>> open_document_before(db::HistoryDb& db, const std::vector<FileRecord>& rows,
                                                         const EntrySource& source, const LedgerRecord& record) {
  if (record.id != 0 || source.first_page < 2 || source.first_page != source.last_page) {
    return std::optional<LedgerRecord>();
  }
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->last_page != source.first_page - 1) continue;
    auto before = load_record(db, row->id);
    if (!before) return std::move(before).take_error();
    // A record the user confirmed is closed.
    if (!*before || (*before)->is_verified || !extract::continues_document((*before)->fields, record.fields)) break;
    return before;
  }
  return std::optional<LedgerRecord>();
}

}  // namespace

namespace {

// The reader's notes, which it puts before the checks' messages.
bool is_reader_note(std::string_view warning) {
  return warning == extract::kFallbackWarning || warning == kUnconfirmedTotal;
}

}  // namespace

bool is_kept_note(std::string_view warning) {
  return is_reader_note(warning) || warning == kDateGuessed ||
         warning.starts_with(kEvidenceFailed.substr(0, kEvidenceFailed.find("{}")));
}

void recheck_fields(ExtractedFields& fields, const timeutil::Clock& clock) {
  // The reader's notes go before the checks' messages, the ledger's own after them, as first written.
  std::vector<std::string> before;
  std::vector<std::string> after;
  for (const std::string& w : fields.warnings) {
    if (!is_kept_note(w)) continue;
    std::vector<std::string>& notes = is_reader_note(w) ? before : after;
    if (std::find(notes.begin(), notes.end(), w) == notes.end()) notes.push_back(w);
  }
  extract::finalize_fields(fields, clock);
  fields.warnings.insert(fields.warnings.begin(), before.begin(), before.end());
  fields.warnings.insert(fields.warnings.end(), after.begin(), after.end());
}

namespace {

// A text holding a Hangul syllable, a Latin letter or a digit: marks alone ("~ ·") are no reading.
bool readable_text(std::string_view s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const std::optional<char32_t> cp = text::next_code_point(s, at);
    if (!cp) break;
    const char32_t c = *cp;
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || text::is_hangul_syllable(c)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool has_readable_field(const ExtractedFields& f) {
  const std::array<const std::string*, 9> texts = {&f.vendor,    &f.biz_no,        &f.doc_date,
                                                   &f.approval_no, &f.buyer_name, &f.buyer_biz_no,
                                                   &f.card_no,   &f.card_approval, &f.card_company};
  for (const std::string* t : texts) {
    if (readable_text(*t)) return true;
  }
  return f.supply_amount || f.vat_amount || f.total_amount || !f.items.empty() || f.card.has_value();
}

std::string kind_name(const ExtractedFields& fields) {
  if (fields.doc_type.empty() || fields.doc_type == records::doc_type::kOther) return std::string(kNoKind);
  return fields.doc_type;
}

EntrySource entry_source(const SourceDocument& document) {
  const std::size_t page = document.page.value_or(0);
  return EntrySource{document.file, document.file_sha256, page, page};
}

Result<Entry> enter(db::HistoryDb& db, const EntryEnv& env, LedgerRecord record, const std::optional<EntrySource>& source) {
  Entry entry;
  recheck_fields(record.fields, env.clock);
  const bool from_file = source && !source->file_sha256.empty();
  // Only a picture or a PDF names its document by the file; an invoice is known by its number alone.
  const bool names_document = from_file && source->kind == SourceKind::kDocument;
  const std::string fingerprint =
      names_document ? source_fingerprint(source->file_sha256,
                                          source->first_page > 0 ? std::optional(source->first_page) : std::nullopt)
                     : std::string();
  std::vector<FileRecord> rows;
  if (from_file) {
    auto listed = records_of_file(db, source->file_sha256);
    if (!listed) return std::move(listed).take_error();
    rows = std::move(*listed);
  }
  auto duplicate = find_duplicate(db, record, fingerprint, env.approvals);
  if (!duplicate) return std::move(duplicate).take_error();
  if (!*duplicate && names_document && record.id == 0) {
    // A page another record covers already is the same document.
    for (const FileRecord& row : rows) {
      if (row.first_page <= source->last_page && source->first_page <= row.last_page) duplicate = std::optional(row.id);
    }
  }
  if (*duplicate) {
    entry.outcome = EntryOutcome::kDuplicate;
    entry.duplicate_of = **duplicate;
    entry.record = std::move(record);
    return entry;
  }
  if (names_document) {
    auto before = open_document_before(db, rows, *source, record);
    if (!before) return std::move(before).take_error();
    if (*before) {
      LedgerRecord& joined = **before;
      extract::append_page(joined.fields, record.fields);
      recheck_fields(joined.fields, env.clock);
      auto first = std::find_if(rows.begin(), rows.end(), [&](const FileRecord& r) { return r.id == joined.id; });
      const std::size_t first_page = first != rows.end() ? first->first_page : source->first_page - 1;
      joined.file_name = page_label(joined.file_name, first_page, source->last_page);
      auto saved = save_record(db, joined, env.clock);
      if (!saved) return std::move(saved).take_error();
      if (auto marked = mark_source_file(db, saved->id, source->file_sha256, first_page, source->last_page); !marked) {
        return std::move(marked).take_error();
      }
      entry.outcome = EntryOutcome::kJoined;
      entry.record = std::move(*saved);
      return entry;
    }
  }
  if (from_file && record.id == 0) {
    if (auto filed = file_evidence_once(db, env, *source, rows, record, entry); !filed) return std::move(filed).take_error();
  }
  const bool inserted = record.id == 0;
  auto saved = save_record(db, record, env.clock, fingerprint);
  if (!saved) return std::move(saved).take_error();
  if (from_file && inserted) {
    if (auto marked = mark_source_file(db, saved->id, source->file_sha256, source->first_page, source->last_page); !marked) {
      return std::move(marked).take_error();
    }
  }
  if (env.approvals && !saved->fields.approval_no.empty()) (*env.approvals)[saved->fields.approval_no] = saved->id;
  entry.record = std::move(*saved);
  return entry;
}

}  // namespace velmora::ledger
