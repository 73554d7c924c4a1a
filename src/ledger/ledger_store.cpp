// The ledger store: records as sealed rows of `records`. Every listing decrypts and parses every
// row; nothing is cached, so a save always tests against what the file holds now.
#include <fmt/format.h>

#include <algorithm>

#include "ledger/ledger.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace velmora::ledger {

// Seals the whole record as JSON. The id and the two times are sealed too, but decode_record_row
// replaces them with the row's own columns.
Result<std::string> encrypt_record(db::HistoryDb& db, const LedgerRecord& record) {
  return db::encrypt_blob(ledger_record_to_json(record), db::db_content_key(db));
}

// Reads columns by position, so a query feeding it must select id, content_encrypted, created_at,
// updated_at in that order, as list_ledger and load_record do.
Result<LedgerRecord> decode_record_row(const db::Statement& row, const crypto::SecretBytes& key) {
  if (row.column_type(1) != SQLITE_BLOB) {
    return fail("invalid column type at index 1: content_encrypted is not a BLOB");
  }
  auto plain = db::decrypt_blob(row.column_bytes(1), key);
  if (!plain) return db::decrypt_error_to_sql(plain.error());
  auto record = ledger_record_from_json(*plain);
  if (!record) return std::move(record).take_error();
  // The columns win over the sealed copy. A new row is sealed before SQLite has given it an id, so
  // its blob holds id 0 and only the column knows the real one.
  record->id = row.column_int64(0);
  record->created_at = row.column_bytes(2);
  record->updated_at = row.column_bytes(3);
  return record;
}

// Returns the rows newest first by id. A row that can't be decrypted or parsed is counted in
// `damaged` and passed over, so one bad row doesn't hide the rest; an SQL error still fails the
// whole listing.
Result<LedgerListing> list_ledger(db::HistoryDb& db) {
  const crypto::SecretBytes key = db::db_content_key(db);
  auto stmt = db.connection().prepare(
      "SELECT id, content_encrypted, created_at, updated_at FROM records ORDER BY id DESC");
  if (!stmt) return std::move(stmt).take_error();
  LedgerListing out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    auto record = decode_record_row(*stmt, key);
    if (!record) {
      ++out.damaged;
      continue;
    }
    out.records.push_back(std::move(*record));
  }
  return out;
}

// Drops the damaged count, so a caller that has to report unreadable rows needs list_ledger.
Result<std::vector<LedgerRecord>> list_records(db::HistoryDb& db) {
  auto listing = list_ledger(db);
  if (!listing) return std::move(listing).take_error();
  return std::move(listing->records);
}

namespace {

// The fingerprint sealed by the database's key: equal for equal sources, and telling nobody
// without the key which file it was.
std::string source_key(db::HistoryDb& db, std::string_view fingerprint) {
  // The content key is hashed in front of the fingerprint, so the same file gives another value
  // under another key, and stored values match only while the key stays the same.
  std::string keyed(db::db_content_key(db).view());
  keyed += fingerprint;
  return crypto::sha256_hex(keyed);
}

}  // namespace

// Whether this inserts or updates depends on whether a row with record.id exists, not on the id's
// value: an unknown id makes a new row with a fresh id. The caller's times are ignored, since
// updated_at becomes now and created_at comes from the existing row or is now. `source` counts
// only on insert; an update leaves source_key as it was. The returned record carries the final id
// and times.
Result<LedgerRecord> save_record(db::HistoryDb& db, const LedgerRecord& record, const timeutil::Clock& clock,
                                 std::string_view source) {
  const std::string now = timeutil::format_local(clock.now(), kTimeFormat);
  std::optional<std::string> created;
  {
    auto stmt = db.connection().prepare("SELECT created_at FROM records WHERE id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = stmt->bind_int64(1, record.id); !bound) return fail(bound.error());
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    // Copied out here because the statement ends with this block, before the write below is
    // prepared.
    if (*row) created = stmt->column_bytes(0);
  }
  LedgerRecord stored = record;
  stored.updated_at = now;
  stored.created_at = created.value_or(now);
  if (!created) {
    stored.id = 0;
    auto blob = encrypt_record(db, stored);
    if (!blob) return std::move(blob).take_error();
    // ?2 fills both time columns, so a new row starts with created_at equal to updated_at.
    auto stmt = db.connection().prepare(
        "INSERT INTO records (content_encrypted, created_at, updated_at, source_key) VALUES (?1, ?2, ?2, ?3)");
    if (!stmt) return std::move(stmt).take_error();
    for (auto bound : {stmt->bind_blob(1, *blob), stmt->bind_text(2, now)}) {
      if (!bound) return fail(bound.error());
    }
    // Without a source the key stays NULL.
    if (!source.empty()) {
      if (auto bound = stmt->bind_text(3, source_key(db, source)); !bound) return fail(bound.error());
    }
    auto done = stmt->step();
    if (!done) return std::move(done).take_error();
    // Must follow the insert on the same connection before another insert, or it would name a
    // different row.
    stored.id = db.connection().last_insert_rowid();
    return stored;
  }
  auto blob = encrypt_record(db, stored);
  if (!blob) return std::move(blob).take_error();
  auto stmt = db.connection().prepare("UPDATE records SET content_encrypted = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return std::move(stmt).take_error();
  for (auto bound : {stmt->bind_blob(1, *blob), stmt->bind_text(2, now), stmt->bind_int64(3, stored.id)}) {
    if (!bound) return fail(bound.error());
  }
  auto done = stmt->step();
  if (!done) return std::move(done).take_error();
  return stored;
}

// Approval numbers are stored only inside the sealed content, so the search decrypts the whole
// ledger on every call; approval_index avoids that for many records. An empty number matches
// nothing, the record's own id is passed over, and the newest other match is returned.
Result<std::optional<std::int64_t>> find_duplicate_approval(db::HistoryDb& db, const LedgerRecord& record) {
  const std::string& approval = record.fields.approval_no;
  if (approval.empty()) return std::optional<std::int64_t>();
  auto records = list_records(db);
  if (!records) return std::move(records).take_error();
  for (const LedgerRecord& r : *records) {
    if (r.id != record.id && r.fields.approval_no == approval) return std::optional<std::int64_t>(r.id);
  }
  return std::optional<std::int64_t>();
}

}  // namespace velmora::ledger

namespace velmora::ledger {

// Hash "ab12" with page 3 gives "ab12#p3", and without a page "ab12". An empty hash gives an empty
// fingerprint, which save_record and find_duplicate take as no source.
std::string source_fingerprint(std::string_view file_sha256, std::optional<std::size_t> page) {
  if (file_sha256.empty()) return {};
  return page ? fmt::format("{}#p{}", file_sha256, *page) : std::string(file_sha256);
}

// Accepts a plain path or one ending in "#p" and a page number: "/in/scan.pdf#p12" gives the file
// "/in/scan.pdf" and page 12. The whole string is tried as a file first, so a file whose own name
// ends in "#p2" is still found as itself.
std::optional<SourceDocument> source_document(const std::string& source_path) {
  const auto readable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  };
  if (readable(source_path)) {
    std::string sha = crypto::file_sha256(source_path);
    return SourceDocument{source_path, sha, std::nullopt};
  }
  const std::size_t mark = source_path.rfind("#p");
  if (mark == std::string::npos || mark + 2 == source_path.size()) return std::nullopt;
  std::size_t page = 0;
  for (std::size_t i = mark + 2; i < source_path.size(); ++i) {
    const char c = source_path[i];
    // The size is tested before the multiplication, so page can't pass 1,000,000,009 and never
    // overflows.
    if (c < '0' || c > '9' || page > 100'000'000) return std::nullopt;
    page = page * 10 + static_cast<std::size_t>(c - '0');
  }
  const std::filesystem::path pdf = source_path.substr(0, mark);
  if (page == 0 || !readable(pdf)) return std::nullopt;
  std::string sha = crypto::file_sha256(pdf);
  return SourceDocument{pdf, sha, page};
}

Result<ApprovalIndex> approval_index(db::HistoryDb& db) {
  auto records = list_records(db);
  if (!records) return std::move(records).take_error();
  ApprovalIndex index;
  // Newest first: the first of a number is its newest row, as find_duplicate_approval finds it.
  for (const LedgerRecord& r : *records) {
    // emplace keeps the first entry for a number, so later, older rows don't replace it. Empty
    // numbers stay out, or all records without one would count as duplicates of each other.
    if (!r.fields.approval_no.empty()) index.emplace(r.fields.approval_no, r.id);
  }
  return index;
}

// Tests the approval number first and the source fingerprint only if that finds nothing. With
// `approvals` the first test is a map lookup; with null it reads the whole ledger. The record's
// own id never counts as its duplicate.
Result<std::optional<std::int64_t>> find_duplicate(db::HistoryDb& db, const LedgerRecord& record,
                                                   std::string_view fingerprint, const ApprovalIndex* approvals) {
  Result<std::optional<std::int64_t>> by_approval = std::optional<std::int64_t>();
  if (!approvals) {
    by_approval = find_duplicate_approval(db, record);
  } else if (const auto it = approvals->find(record.fields.approval_no);
             !record.fields.approval_no.empty() && it != approvals->end() && it->second != record.id) {
    by_approval = std::optional<std::int64_t>(it->second);
  }
  // Returns at once on an error, on a match, or when there is no fingerprint to go on with.
  if (!by_approval || *by_approval || fingerprint.empty()) return by_approval;
  auto stmt = db.connection().prepare("SELECT id FROM records WHERE source_key = ?1 AND id <> ?2 ORDER BY id DESC LIMIT 1");
  if (!stmt) return std::move(stmt).take_error();
  for (auto bound : {stmt->bind_text(1, source_key(db, fingerprint)), stmt->bind_int64(2, record.id)}) {
    if (!bound) return fail(bound.error());
  }
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt->column_int64(0));
}

}  // namespace velmora::ledger

namespace velmora::ledger {

// Finds the rows that mark_source_file tied to this file, in order of entry. It matches
// source_file, which is keyed from the file's hash alone, whereas source_key may include a page.
Result<std::vector<FileRecord>> records_of_file(db::HistoryDb& db, std::string_view file_sha256) {
  std::vector<FileRecord> out;
  if (file_sha256.empty()) return out;
  auto stmt = db.connection().prepare(
      "SELECT id, first_page, last_page FROM records WHERE source_file = ?1 ORDER BY id");
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind_text(1, source_key(db, file_sha256)); !bound) return fail(bound.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    // A negative page is raised to 0 first, as casting it to size_t would give a huge number.
    const auto page = [&](int col) { return static_cast<std::size_t>(std::max<std::int64_t>(stmt->column_int64(col), 0)); };
    out.push_back({stmt->column_int64(0), page(1), page(2)});
  }
  return out;
}

// Keys the hash just as records_of_file does, which is what lets that lookup find the row. An
// empty hash leaves the row unchanged and succeeds.
Result<void> mark_source_file(db::HistoryDb& db, std::int64_t id, std::string_view file_sha256, std::size_t first_page,
                              std::size_t last_page) {
  if (file_sha256.empty()) return ok();
  auto stmt = db.connection().prepare("UPDATE records SET source_file = ?1, first_page = ?2, last_page = ?3 WHERE id = ?4");
  if (!stmt) return std::move(stmt).take_error();
  for (auto bound : {stmt->bind_text(1, source_key(db, file_sha256)), stmt->bind_int64(2, static_cast<std::int64_t>(first_page)),
                     stmt->bind_int64(3, static_cast<std::int64_t>(last_page)), stmt->bind_int64(4, id)}) {
    if (!bound) return fail(bound.error());
  }
  auto done = stmt->step();
  if (!done) return std::move(done).take_error();
  return ok();
}

// An unknown id gives an empty optional, not an error. A damaged row is an error here, unlike in
// list_ledger, because the caller asked for that very record.
Result<std::optional<LedgerRecord>> load_record(db::HistoryDb& db, std::int64_t id) {
  auto stmt = db.connection().prepare("SELECT id, content_encrypted, created_at, updated_at FROM records WHERE id = ?1");
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind_int64(1, id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<LedgerRecord>();
  auto record = decode_record_row(*stmt, db::db_content_key(db));
  if (!record) return std::move(record).take_error();
  return std::optional<LedgerRecord>(std::move(*record));
}

}  // namespace velmora::ledger
