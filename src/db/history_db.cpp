/*
 * Hands out the open database under its lock, seals and opens its blobs, and adds or removes rows.
 * A caller takes the guard from lock_history and passes its database to the row operations, which
 * rely on that lock being held. Both kinds of document insert share one path that encrypts the
 * JSON text before binding it.
 */
#include "db/db.hpp"

namespace velmora::db {

Result<HistoryGuard> lock_history(HistorySlot& slot) {
  std::unique_lock lock(slot.mutex);
  if (!slot.db) return fail(std::string(kNoDatabase));
  // The lock moves into the guard along with a pointer into the slot. The pointer stays good while
  // the guard lives, because install_history_db needs the same mutex to replace the database.
  return HistoryGuard(std::move(lock), *slot.db);
}

std::optional<std::string> open_db_path(HistorySlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.db) return std::nullopt;
  // The path is copied out before the lock is released, so the caller keeps no reference into the
  // slot.
  return slot.db->path();
}

void install_history_db(HistorySlot& slot, HistoryDb db) {
  std::optional<HistoryDb> old;
  {
    std::lock_guard lock(slot.mutex);
    // Moving from an optional leaves it engaged with a moved-from value; emplace then destroys
    // that and builds the new database in its place.
    old = std::move(slot.db);
    slot.db.emplace(std::move(db));
  }
  // The old connection closes here, after the lock is released.
}

Result<std::string> encrypt_blob(std::string_view plaintext, const crypto::SecretBytes& key) {
  // A fresh nonce for each call, since GCM loses its protection when one repeats under the same
  // key. It leads the blob so decrypt_blob can split it off: 100 bytes of text become 12 + 100 +
  // 16 = 128.
  const std::string nonce = crypto::random_bytes(crypto::kGcmNonceSize);
  auto sealed = crypto::gcm_seal(plaintext, key, nonce);
  if (!sealed) return fail("암호화 실패: " + sealed.error());
  return nonce + *sealed;
}

Result<std::string> decrypt_blob(std::string_view blob, const crypto::SecretBytes& key) {
  // Only room for the nonce is checked here. Whatever gcm_open refuses after that, a damaged blob
  // as much as a wrong key, is reported as kKeyMismatch.
  if (blob.size() < crypto::kGcmNonceSize) return fail(std::string(kBlobTooShort));
  auto opened = crypto::gcm_open(blob.substr(crypto::kGcmNonceSize), key, blob.substr(0, crypto::kGcmNonceSize));
  if (!opened) return fail(std::string(kKeyMismatch));
  return std::move(*opened);
}

Error decrypt_error_to_sql(std::string text) { return fail(std::move(text)); }

crypto::SecretBytes db_content_key(const HistoryDb& db) { return db.key(); }

std::string random_salt() { return crypto::random_bytes(kSaltSize); }

namespace {

// One row of `documents`; with a batch item key a row that key already has is left as it is, and
// the answer is nullopt.
Result<std::optional<std::int64_t>> insert_row(HistoryDb& db, std::string_view file_name, std::string_view domain_type,
                                               std::string_view model_id, bool verified, std::string_view json_text,
                                               std::optional<std::string_view> batch_item) {
  auto blob = encrypt_blob(json_text, db_content_key(db));
  if (!blob) return std::move(blob).take_error();
  auto stmt = db.connection().prepare(
      "INSERT INTO documents (file_name, domain_type, model_id, is_verified, content_encrypted, batch_item) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
  if (!stmt) return std::move(stmt).take_error();
  // All five binds run while the list is built; the loop then returns the first failure.
  for (auto bound : {stmt->bind_text(1, file_name), stmt->bind_text(2, domain_type), stmt->bind_text(3, model_id),
                     stmt->bind_int64(4, verified ? 1 : 0), stmt->bind_blob(5, *blob)}) {
    if (!bound) return std::move(bound).take_error();
  }
  // Left unbound, the key is NULL, which the unique index does not hold against other rows.
  if (batch_item) {
    if (auto bound = stmt->bind_text(6, *batch_item); !bound) return std::move(bound).take_error();
  }
  auto done = stmt->step();
  if (!done) return std::move(done).take_error();
  // Must be asked before the row id: after a skipped insert, last_insert_rowid would still give
  // the id of an earlier row.
  if (db.connection().changes() == 0) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(db.connection().last_insert_rowid());
}

}  // namespace

Result<std::int64_t> insert_document(HistoryDb& db, std::string_view file_name, std::string_view domain_type,
                                     std::string_view model_id, bool verified, std::string_view json_text) {
  auto id = insert_row(db, file_name, domain_type, model_id, verified, json_text, std::nullopt);
  if (!id) return std::move(id).take_error();
  // The inner optional is filled here: without a batch key the partial unique index does not cover
  // the row, so no conflict can skip it.
  return **id;
}

Result<bool> insert_batch_document(HistoryDb& db, std::string_view batch_item, std::string_view file_name,
                                   std::string_view domain_type, std::string_view model_id, std::string_view json_text) {
  auto id = insert_row(db, file_name, domain_type, model_id, false, json_text, batch_item);
  if (!id) return std::move(id).take_error();
  // For item "7:3" the first call gives true; a repeat gives false and keeps the text stored
  // first.
  return id->has_value();
}

namespace {

// `sql` takes the id as ?1. A DELETE that matches no row still ends in SQLITE_DONE, so a missing
// id succeeds.
Result<void> delete_by_id(HistoryDb& db, const char* sql, std::int64_t id) {
  auto stmt = db.connection().prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind_int64(1, id); !bound) return bound;
  auto done = stmt->step();
  if (!done) return std::move(done).take_error();
  return ok();
}

}  // namespace

Result<void> delete_record(HistoryDb& db, std::int64_t id) {
  return delete_by_id(db, "DELETE FROM records WHERE id = ?1", id);
}

Result<void> delete_document(HistoryDb& db, std::int64_t id) {
  return delete_by_id(db, "DELETE FROM documents WHERE id = ?1", id);
}

}  // namespace velmora::db
