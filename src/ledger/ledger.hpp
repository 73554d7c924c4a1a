#pragma once
// The ledger: `LedgerRecord`s kept as sealed rows of the history database's `records` table, the
// one way in for documents (`enter`), the history list over both tables, and the business cards as
// vCards. The store operations lock nothing: the caller holds the history slot (db::lock_history)
// around them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "records/records.hpp"
#include "sheet/sheet.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::ledger {

// The local times of records and history items, as stored and listed.
inline constexpr char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";

// One ledger entry. Its JSON form has 30 keys: id, file_name, the 24 document fields flat, memo,
// is_verified, created_at, updated_at. Times are local "%Y-%m-%d %H:%M:%S" texts.
struct LedgerRecord {
  std::int64_t id = 0;  // row id; 0 before the first save
  std::string file_name;
  records::ExtractedFields fields;
  std::string memo;
  bool is_verified = false;
  std::string created_at;
  std::string updated_at;
};

// Compact JSON, keys in declaration order; `quantity` always with a fraction part (2.0).
std::string ledger_record_to_json(const LedgerRecord& record);
// The value that text reads as, built directly.
json::Json ledger_record_value(const LedgerRecord& record);
// Strict: an object whose keys may come in any order, unknown keys dropped, a key twice refused
// (text form), null only for the amounts, `card` and an item's numbers; the reader's message.
Result<LedgerRecord> ledger_record_from_json(std::string_view text);
Result<LedgerRecord> ledger_record_from_json_value(const json::Json& value);

// All readable records, newest id first, and how many rows were skipped because they could not be
// opened or read (damaged on disk, changed by hand). One bad row never makes the others
// unreachable; only a failure of the database itself ends the listing.
struct LedgerListing {
  std::vector<LedgerRecord> records;
  std::size_t damaged = 0;
};
Result<LedgerListing> list_ledger(db::HistoryDb& db);
// The records of list_ledger alone.
Result<std::vector<LedgerRecord>> list_records(db::HistoryDb& db);
// Inserts (id 0 or an id not in the table: a fresh row) or updates; the record as stored. A new
// row keeps a digest of `source` (see source_fingerprint) under the database's key, never the text.
Result<LedgerRecord> save_record(db::HistoryDb& db, const LedgerRecord& record, const timeutil::Clock& clock,
                                 std::string_view source = {});
// Another record with the same non-empty approval number, byte for byte.
Result<std::optional<std::int64_t>> find_duplicate_approval(db::HistoryDb& db, const LedgerRecord& record);

// What names the document a record is read from: the SHA-256 of its file's bytes (file_sha256), and
// for page n (from 1) of a PDF "#p{n}" after it. A file that could not be read (an empty digest)
// names nothing. A re-scan of the same paper is a new file, and so another document.
std::string source_fingerprint(std::string_view file_sha256, std::optional<std::size_t> page = std::nullopt);
// A source path as the pages send it: a file, or "{pdf}#p{n}" for page n of a PDF. The file to file
// as evidence, its digest and the page (source_fingerprint of the two names the document); nothing
// when no file is there.
struct SourceDocument {
  std::filesystem::path file;
  std::string file_sha256;
  std::optional<std::size_t> page;
};
std::optional<SourceDocument> source_document(const std::string& source_path);
// The approval numbers of the ledger with the newest row of each, read once for a run of many
// entries (an import), so that its duplicate test is a lookup rather than a listing per entry.
using ApprovalIndex = std::map<std::string, std::int64_t, std::less<>>;
Result<ApprovalIndex> approval_index(db::HistoryDb& db);
// Another record with the same approval number (looked up in `approvals` when given), or else one
// entered from the same document.
Result<std::optional<std::int64_t>> find_duplicate(db::HistoryDb& db, const LedgerRecord& record,
                                                   std::string_view fingerprint,
                                                   const ApprovalIndex* approvals = nullptr);
// The rows entered from one source file (by its SHA-256, kept keyed like the fingerprint), oldest
// first, with the PDF pages each covers (0 to 0 for a file read whole).
struct FileRecord {
  std::int64_t id = 0;
  std::size_t first_page = 0;
  std::size_t last_page = 0;
};
Result<std::vector<FileRecord>> records_of_file(db::HistoryDb& db, std::string_view file_sha256);
// Notes on row `id` the file it was entered from and the pages it covers.
Result<void> mark_source_file(db::HistoryDb& db, std::int64_t id, std::string_view file_sha256, std::size_t first_page,
                              std::size_t last_page);
// The record of row `id`, or nullopt when there is none.
Result<std::optional<LedgerRecord>> load_record(db::HistoryDb& db, std::int64_t id);
Result<std::string> encrypt_record(db::HistoryDb& db, const LedgerRecord& record);
// One row of "SELECT id, content_encrypted, created_at, updated_at FROM records".
Result<LedgerRecord> decode_record_row(const db::Statement& row, const crypto::SecretBytes& key);

// One row of the history list: a stored result (positive id) or a ledger record (negative id).
struct HistoryRow {
  std::int64_t id = 0;
  std::string file_name;
  std::string domain_type;
  std::string model_id;
  bool is_verified = false;
  std::string created_at;  // local time for both kinds
};

inline constexpr std::uint32_t kDefaultHistoryLimit = 200;

json::Json history_row_to_json(const HistoryRow& row);
// Stored results whose plain columns are LIKE "%keyword%" and ledger records holding the keyword,
// merged newest first by local time, at most `limit`.
Result<std::vector<HistoryRow>> search_documents_db(db::HistoryDb& db, std::string_view keyword, std::uint32_t limit);
// The stored JSON text of a result (id >= 0) or the indented JSON of ledger record -id; nullopt
// when no row has that id.
Result<std::optional<std::string>> get_document_db(db::HistoryDb& db, std::int64_t id);
Result<void> delete_document_db(db::HistoryDb& db, std::int64_t id);

// vCard 3.0 text escaping: "\" "," ";" escaped, a line break (LF, CR or CR LF) as "\n".
std::string vcard_escape(std::string_view text);
// The vCards of the records that are business cards, in their order, and how many there are.
struct VcardFile {
  std::string text;
  std::size_t count = 0;
};
VcardFile render_vcards(std::span<const LedgerRecord> records);

// The ledger workbook: sheets "문서", "품목", "명함" (only with business cards), "요약" and "안내";
// cells the field checks doubt are highlighted on unverified records. Written beside the target and
// renamed over it. Errors: "Excel 작성 실패: {}" or kExcelSaveError, with the writer's text.
inline constexpr std::string_view kExcelSaveError = "Excel 저장 실패 (파일이 Excel 에서 열려 있으면 닫아 주세요): {}";
inline constexpr std::string_view kExcelDiskFull = "Excel 저장 실패: {}";
Result<void> write_ledger_xlsx(std::span<const LedgerRecord> records, const std::filesystem::path& output,
                               const timeutil::Clock& clock);
// The evidence link of a record: "file://" and the percent-encoded path for an absolute path here,
// "file:///" and the path with "\" turned into "/" for a Windows path; empty for no evidence.
std::string evidence_link(std::string_view evidence_path);

// Header name (blanks removed) → column of the range, from the range's first row; a later column
// wins over an earlier one of the same name.
std::map<std::string, std::size_t> sheet_header_map(const sheet::CellRange& range);

struct LedgerImportRow {
  LedgerRecord record;
  bool matched = false;  // its "ID" named a stored record
};
// The rows of a ledger workbook (the sheet "문서", else the first), matched to the stored records by
// id and checked again; reads the file only.
Result<std::vector<LedgerImportRow>> import_ledger_xlsx(const std::filesystem::path& path,
                                                        std::span<const LedgerRecord> stored,
                                                        const timeutil::Clock& clock);
// Equal in everything the user can change: all fields but warnings and suspects, memo, verified
// mark and file name.
bool same_ledger_content(const LedgerRecord& a, const LedgerRecord& b);

struct LedgerImportSummary {
  std::size_t inserted = 0;
  std::size_t updated = 0;
  std::size_t unchanged = 0;
};
json::Json import_summary_to_json(const LedgerImportSummary& summary);

// The warning of a refused evidence copy, with the reason.
inline constexpr std::string_view kEvidenceFailed = "증빙 보관 실패: {}";
// What the phone writes when it put the day of sending for a date it could not read.
inline constexpr std::string_view kDateGuessed = "날짜를 못 읽어 보낸 날로 넣었어요. 확인해 주세요";

// A warning a reader or the ledger wrote that no check makes again (a made-up or unconfirmed total,
// a refused evidence copy, a guessed date): it stays when the checks run anew.
bool is_kept_note(std::string_view warning);
// finalize_fields with the kept notes: the reader's before the checks' messages, the ledger's after.
void recheck_fields(records::ExtractedFields& fields, const timeutil::Clock& clock);

// Whether recognition read anything at all: a picture of noise reads nothing and is never entered.
bool has_readable_field(const records::ExtractedFields& fields);
// The document's kind as a message names it: its doc_type, or "문서" for none or "기타".
std::string kind_name(const records::ExtractedFields& fields);

// What a source file is to the documents entered from it.
enum class SourceKind {
  kDocument,     // a picture or a PDF: the file (and page) names the document
  kInvoice,      // an e-tax XML document: one invoice, known by its approval number alone
  kInvoiceList,  // an e-tax list workbook: many invoices, each known by its approval number alone
};

// Where a document came from: its file and, for a PDF, the pages (from 1) it covers.
struct EntrySource {
  std::filesystem::path file;
  std::string file_sha256;  // empty when the file could not be read: then it names nothing
  std::size_t first_page = 0;  // 0 for a file read whole
  std::size_t last_page = 0;
  SourceKind kind = SourceKind::kDocument;
};
EntrySource entry_source(const SourceDocument& document);

struct EntryEnv {
  std::optional<std::filesystem::path> evidence_root;  // none: nothing is filed
  const timeutil::Clock& clock;
  // A run's approval numbers (approval_index); each new row joins it. Null: the ledger is listed.
  ApprovalIndex* approvals = nullptr;
};

enum class EntryOutcome {
  kSaved,      // a new row, or the update of the record's own row
  kJoined,     // the page went on the record of the page before it
  kDuplicate,  // the ledger holds the document already; nothing written
};

struct Entry {
  EntryOutcome outcome = EntryOutcome::kSaved;
  LedgerRecord record;  // as stored; for a duplicate, as given
  std::int64_t duplicate_of = 0;
  std::string evidence_error;  // why the evidence copy was refused; empty when it was kept or not asked
};

// One way into the ledger for every door (the page's save, which the batch's save goes through too,
// the e-tax import, the folder watch and the phone). In order:
// - the checks run again, keeping the notes no check makes (recheck_fields);
// - a duplicate is never written: another record with the same non-empty approval number, or, for a
//   document of a picture or a PDF, another record entered from the same file and pages;
// - a PDF page that continues the unconfirmed record of the page before it is joined to it;
// - a new record from a file gets the evidence copy another record of that file holds, else a new
//   copy (named after the document; an invoice list keeps its own name); a refused copy leaves the
//   warning kEvidenceFailed and the reason in `evidence_error`, and the record is saved all the same;
// - the save, and the new row noted with its file and pages.
// An error (of the store) writes nothing more; what was written before stays. The caller holds the
// history slot around `enter`.
Result<Entry> enter(db::HistoryDb& db, const EntryEnv& env, LedgerRecord record, const std::optional<EntrySource>& source);

inline constexpr std::string_view kDefaultLedgerTitle = "Velmora 장부";
// The self-contained HTML page of the records (data, style sheet and script inline), written beside
// the target and renamed over it. Errors: "HTML 저장 실패: {}" with the system's text.
Result<void> render_ledger_html(std::span<const LedgerRecord> records, const std::filesystem::path& output,
                                std::string_view title, const timeutil::Clock& clock);
// The page's text; `generated_at` fills the line under the heading.
std::string ledger_html_text(std::span<const LedgerRecord> records, std::string_view title,
                             std::string_view generated_at);

}  // namespace velmora::ledger
