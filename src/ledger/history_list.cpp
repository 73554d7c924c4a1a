// The history list: stored results from their plain columns, ledger records through the ledger
// store, one id space split by sign (a ledger record n is listed as -n).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "ledger/ledger.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace velmora::ledger {

namespace {

using json::Json;

// An unknown source comes back unchanged, as a view into the argument, so the result must not
// outlive it; ledger_row copies it at once. An empty source has a label of its own.
std::string_view source_label(std::string_view source) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"", "직접 입력"}, {"xml", "전자세금계산서"}, {"pdf", "PDF"},           {"ocr", "사진 읽기"},
      {"phone", "휴대폰"}, {"watch", "폴더 감시"},  {"folder", "폴더 감시"}, {"hometax", "홈택스"}};
  for (const auto& [key, label] : kLabels) {
    if (key == source) return label;
  }
  return source;
}

// SQLite's UTC "YYYY-MM-DD HH:MM:SS" as local time in the same form, so both kinds of row sort on
// one clock; a text of another shape stays as it is.
std::string utc_to_local(const std::string& utc) {
  // The %n count is not among the six conversions sscanf returns. Comparing it with the length
  // turns away text that goes on after the seconds: "2024-03-05 01:02:03.5" consumes 19 of 21
  // characters and is returned as it came.
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != utc.size()) {
    return utc;
  }
  // A tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const std::time_t t = ::timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return utc;
  return timeutil::format_local(std::chrono::system_clock::from_time_t(t), kTimeFormat);
}

// Shapes a ledger record like a stored result. The negative id is what later sends get_document_db
// and delete_document_db to the records table.
HistoryRow ledger_row(const LedgerRecord& r) {
  const records::ExtractedFields& f = r.fields;
  HistoryRow row;
  row.id = -r.id;
  row.file_name = f.vendor.empty() ? r.file_name : fmt::format("{} · {}", f.vendor, r.file_name);
  row.domain_type = fmt::format("장부 · {}", f.doc_type.empty() ? "문서" : f.doc_type);
  row.model_id = std::string(source_label(f.source));
  row.is_verified = r.is_verified;
  // An edited record is listed by its last change. Both times are local already, so they skip
  // utc_to_local.
  row.created_at = r.updated_at.empty() ? r.created_at : r.updated_at;
  return row;
}

// Looks for the keyword byte for byte, so case counts here, while SQLite's LIKE by default ignores
// case for ASCII letters. The empty keyword keeps each record.
bool ledger_matches(const LedgerRecord& r, std::string_view keyword) {
  if (keyword.empty()) return true;
  for (const std::string* s : {&r.fields.vendor, &r.file_name, &r.fields.doc_type, &r.memo}) {
    if (s->find(keyword) != std::string::npos) return true;
  }
  return false;
}

// Ledger record -id; an id whose negative does not exist names none.
std::optional<std::int64_t> ledger_id(std::int64_t id) {
  // The lowest 64-bit value has no positive counterpart, and negating it would overflow, which is
  // undefined for signed integers. Any other id is simply flipped: -5 names record 5.
  if (id == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -id;
}

std::optional<std::size_t> invalid_utf8_at(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Kept before decoding moves pos, so the offset returned is the byte, from 0, where the bad
    // sequence starts.
    const std::size_t at = pos;
    if (!text::next_code_point(s, pos)) return at;
  }
  return std::nullopt;
}

}  // namespace

Json history_row_to_json(const HistoryRow& row) {
  return Json{{"id", row.id},
              {"file_name", row.file_name},
              {"domain_type", row.domain_type},
              {"model_id", row.model_id},
              {"is_verified", row.is_verified},
              {"created_at", row.created_at}};
}

Result<std::vector<HistoryRow>> search_documents_db(db::HistoryDb& db, std::string_view keyword, std::uint32_t limit) {
  const std::string_view trimmed = text::trim(keyword);
  std::vector<HistoryRow> rows;
  {
    // One bound pattern serves all three columns; COALESCE lets a NULL model_id be read as empty
    // text. The limit can apply here already, because the merged list never holds more than that
    // many rows in total. The enclosing block destroys the statement before the ledger is read.
    auto stmt = db.connection().prepare(
        "SELECT id, file_name, domain_type, COALESCE(model_id, ''), is_verified, created_at FROM documents "
        "WHERE file_name LIKE ?1 OR domain_type LIKE ?1 OR COALESCE(model_id, '') LIKE ?1 "
        "ORDER BY id DESC LIMIT ?2");
    if (!stmt) return std::move(stmt).take_error();
    for (auto bound : {stmt->bind_text(1, fmt::format("%{}%", trimmed)), stmt->bind_int64(2, limit)}) {
      if (!bound) return fail(bound.error());
    }
    while (true) {
      auto step = stmt->step();
      if (!step) return std::move(step).take_error();
      if (!*step) break;
      rows.push_back(HistoryRow{stmt->column_int64(0), stmt->column_bytes(1), stmt->column_bytes(2),
                                stmt->column_bytes(3), stmt->column_int64(4) != 0,
                                utc_to_local(stmt->column_bytes(5))});
    }
  }
  auto records = list_records(db);
  if (!records) return std::move(records).take_error();
  // The searched fields lie inside the sealed content, so the filter runs on opened records, not
  // in SQL.
  for (const LedgerRecord& r : *records) {
    if (ledger_matches(r, trimmed)) rows.push_back(ledger_row(r));
  }
  // The year-first, fixed-width form makes text order time order. Stability keeps stored results
  // ahead of ledger records of the same second.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HistoryRow& a, const HistoryRow& b) { return a.created_at > b.created_at; });
  // Cut only after the merge: with a limit of 200, 200 results and 50 matching records are sorted
  // together and the oldest 50 of the 250 drop out.
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

// Keeps three outcomes apart: an error when the database, decryption or decoding fails, nullopt
// when no row has the id, and otherwise the text. Id 0 is looked up among the stored results.
Result<std::optional<std::string>> get_document_db(db::HistoryDb& db, std::int64_t id) {
  if (id < 0) {
    const auto wanted = ledger_id(id);
    if (!wanted) return std::optional<std::string>();
    // Read by itself, so a damaged row says why instead of going missing.
    auto stmt = db.connection().prepare("SELECT id, content_encrypted, created_at, updated_at FROM records WHERE id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = stmt->bind_int64(1, *wanted); !bound) return fail(bound.error());
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<std::string>();
    auto record = decode_record_row(*stmt, db::db_content_key(db));
    if (!record) return std::move(record).take_error();
    return std::optional<std::string>(json::dump(ledger_record_value(*record), 2));
  }
  auto stmt = db.connection().prepare("SELECT content_encrypted FROM documents WHERE id = ?1");
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind_int64(1, id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  auto plain = db::decrypt_blob(stmt->column_bytes(0), db::db_content_key(db));
  if (!plain) return std::move(plain).take_error();
  // The decrypted text is handed on without being parsed, so its encoding is checked here and the
  // error gives the byte offset.
  if (const auto bad = invalid_utf8_at(*plain)) return fail(fmt::format("invalid utf-8 sequence from index {}", *bad));
  return std::optional<std::string>(std::move(*plain));
}

Result<void> delete_document_db(db::HistoryDb& db, std::int64_t id) {
  if (id < 0) {
    const auto wanted = ledger_id(id);
    // An id that can name no record counts as deleted already, so this succeeds without touching
    // the database.
    if (!wanted) return ok();
    return db::delete_record(db, *wanted);
  }
  return db::delete_document(db, id);
}

}  // namespace velmora::ledger
