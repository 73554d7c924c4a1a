/*
 * Handles the ledger's commands: opening the encrypted history database, saving and searching
 * documents, editing ledger records, exporting and importing them, and running the folder watch.
 * handle_init_db puts the opened database into the HistorySlot, and the other handlers reach it
 * there through lock_history, so it has to run first. A handler reads its arguments, works on the
 * database under that lock and returns JSON or the error of the step that failed. The exports copy
 * the records out and release the lock before building a file, while the Excel import keeps it to
 * the end. The watch runs as a background job that shares a stop flag and a status object with the
 * handle kept in LedgerState.
 */
#include "ledger/commands.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/fingerprint.hpp"
#include "command/settings.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "evidence/evidence.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_state.hpp"
#include "ledger/tax_invoice_import.hpp"
#include "ledger/watch.hpp"
#include "pdf/pdf.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/log.hpp"
#include "util/threads.hpp"

namespace velmora::ledger {

namespace fs = std::filesystem;
using json::Json;

namespace {

// These two names decide where the secret for existing databases is looked for; changing either
// sends handle_init_db to a different file.
constexpr std::string_view kKeyFolder = "com.corlane.velmora";
constexpr std::string_view kKeyFile = "history.key";

// The machine secret shared by every edition: "com.corlane.velmora/history.key" beside the
// edition's own data folder, in the XDG data folder.
Result<std::filesystem::path> history_key_path(const command::AppPaths& paths) {
  const auto& data = paths.app_data();
  if (!data) return fail(data.error());
  // The parent step makes the path independent of the edition: data folders "x/a" and "x/b" both
  // lead to the same key file under "x".
  return data->parent_path() / kKeyFolder / kKeyFile;
}

// All records, read under the slot's lock and released before any file is built.
Result<std::vector<LedgerRecord>> all_records(command::AppContext& app) {
  auto guard = db::lock_history(app.features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  return list_records(guard->db());
}

// The import's saves as one transaction: a failing save takes the earlier ones back with it.
Result<LedgerImportSummary> save_import_rows(db::HistoryDb& db, const std::vector<LedgerImportRow>& rows,
                                             std::span<const LedgerRecord> stored, const timeutil::Clock& clock) {
  // The map points into stored and copies nothing, so stored must stay alive and unchanged until
  // the loop ends.
  std::unordered_map<std::int64_t, const LedgerRecord*> by_id;
  for (const LedgerRecord& r : stored) by_id.emplace(r.id, &r);
  // IMMEDIATE takes SQLite's write lock at once, so another writer shows up here as an error,
  // before a row has been saved.
  if (auto begun = db.connection().exec("BEGIN IMMEDIATE"); !begun) return std::move(begun).take_error();
  LedgerImportSummary summary;
  for (const LedgerImportRow& row : rows) {
    // Rows equal to their stored record are not written at all. The at() call throws for an
    // unknown id, so stored must be the same listing the rows were matched against. With three
    // rows, one matched and equal, one matched and edited, one new, the summary reads unchanged 1,
    // updated 1, inserted 1.
    if (row.matched && same_ledger_content(row.record, *by_id.at(row.record.id))) {
      ++summary.unchanged;
      continue;
    }
    // The rollback's own result is dropped so that the caller gets the error of the save that
    // failed. Leaving without it would keep the transaction open on a connection that later
    // commands share.
    if (auto saved = save_record(db, row.record, clock); !saved) {
      (void)db.connection().exec("ROLLBACK");
      return std::move(saved).take_error();
    }
    ++(row.matched ? summary.updated : summary.inserted);
  }
  // A failed COMMIT can leave the transaction open, for instance when the database is busy, hence
  // the rollback here as well.
  if (auto done = db.connection().exec("COMMIT"); !done) {
    (void)db.connection().exec("ROLLBACK");
    return std::move(done).take_error();
  }
  return summary;
}

}  // namespace

// Opens the database in steps that depend on each other: key file path, machine secret, then the
// open with the secret and the machine fingerprint together. The slot is filled only after the
// open succeeds, so a failure in these steps leaves whatever was installed before in place.
Result<Json> handle_init_db(command::Call& call) {
  const std::string db_path = call.args().text("dbPath");
  command::AppContext& app = call.app();
  auto key_file = history_key_path(app.paths);
  if (!key_file) return fail("키 유도 실패: " + key_file.error());
  auto secret = db::machine_secret_for(*key_file, db_path);
  if (!secret) return std::move(secret).take_error();
  auto opened = db::open_history_db(db_path, db::KeyInputs{command::machine_fingerprint(), std::move(*secret)});
  if (!opened) return std::move(opened).take_error();
  db::install_history_db(app.features.get<db::HistorySlot>(), std::move(*opened));
  // Nothing reads last_db back; a failed write is no failure of the opening.
  (void)command::update_readable_settings(app.paths, [&db_path](command::AppSettings& s) {
    // False tells the update that nothing changed, for a database that is opened again.
    if (s.last_db == db_path) return false;
    s.last_db = db_path;
    return true;
  });
  return Json(db_path);
}

// Stores the result's JSON as the text it arrived as and answers with the id of the new row, which
// handle_get_document_db takes to read it back.
Result<Json> handle_save_result_to_db(command::Call& call) {
  const command::Args& args = call.args();
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto id = db::insert_document(guard->db(), args.text("fileName"), args.text("domainType"), args.text("modelId"),
                            args.flag("isVerified"), args.text("jsonContent"));
  if (!id) return std::move(id).take_error();
  return Json(*id);
}

Result<Json> handle_ledger_list(command::Call& call) {
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto records = list_records(guard->db());
  if (!records) return std::move(records).take_error();
  Json out = Json::array();
  for (const LedgerRecord& r : *records) out.push_back(ledger_record_value(r));
  return out;
}

// Uses list_ledger, whose listing carries a damaged count beside the records; handle_ledger_list
// returns records alone, so this number has to be asked for separately.
Result<Json> handle_ledger_damaged_count(command::Call& call) {
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto listing = list_ledger(guard->db());
  if (!listing) return std::move(listing).take_error();
  return Json(listing->damaged);
}

// Saves one record entered by hand or read from a document. The arguments and the source are
// worked out before the lock is taken; enter then does the work under it, and the reply is built
// from the record it returns, since the one passed in has been moved away.
Result<Json> handle_ledger_save(command::Call& call) {
  command::AppContext& app = call.app();
  LedgerRecord record = call.args().record<LedgerRecord>("record");
  const std::optional<std::string> source_path = call.args().text_or_null("sourcePath");
  // A page of a PDF comes as "{pdf}#p{n}": the PDF is the evidence, the page the document.
  const std::optional<SourceDocument> document = source_path ? source_document(*source_path) : std::nullopt;
  // Without a sourcePath, or with one that source_document does not recognise, the record is
  // entered with no source.
  const std::optional<EntrySource> source = document ? std::optional(entry_source(*document)) : std::nullopt;
  auto guard = db::lock_history(app.features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  const EntryEnv env{evidence::evidence_root(command::storage_root(app.paths)), app.clock};
  auto entry = enter(guard->db(), env, std::move(record), source);
  if (!entry) return std::move(entry).take_error();
  // The record says so too; the log keeps the page's line.
  if (!entry->evidence_error.empty()) {
    // A failure to keep the evidence does not fail the command. The pattern is a shared constant
    // passed through fmt::runtime, so its placeholders are not checked at compile time and must
    // fit this one argument.
    logging::log_line("INFO", fmt::format(fmt::runtime(kEvidenceFailed), entry->evidence_error));
  }
  // A duplicate is reported as an error that names the entry already in the ledger, so the user
  // can find it by number.
  if (entry->outcome == EntryOutcome::kDuplicate) {
    return fail(fmt::format("이미 장부에 있는 {}입니다 (#{}, 승인번호 {})", kind_name(entry->record.fields),
                            entry->duplicate_of, entry->record.fields.approval_no));
  }
  return ledger_record_value(entry->record);
}

Result<Json> handle_ledger_delete(command::Call& call) {
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  if (auto done = db::delete_record(guard->db(), call.args().id("id")); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> handle_search_documents_db(command::Call& call) {
  // A null limit falls back to the default; a given one is passed on as it is.
  const std::uint32_t limit = call.args().small_count_or_null("limit").value_or(kDefaultHistoryLimit);
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto rows = search_documents_db(guard->db(), call.args().text("keyword"), limit);
  if (!rows) return std::move(rows).take_error();
  Json out = Json::array();
  for (const HistoryRow& row : *rows) out.push_back(history_row_to_json(row));
  return out;
}

Result<Json> handle_get_document_db(command::Call& call) {
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto text = get_document_db(guard->db(), call.args().id("id"));
  if (!text) return std::move(text).take_error();
  // Two layers are unwrapped: the Result was checked above, and the optional inside is empty when
  // there is no document, which becomes null and not an error. The document goes back as one JSON
  // string, not as a parsed object.
  return *text ? Json(**text) : Json(nullptr);
}

Result<Json> handle_delete_document_db(command::Call& call) {
  auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  if (auto done = delete_document_db(guard->db(), call.args().id("id")); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> handle_cards_export_vcf(command::Call& call) {
  const std::string output = call.args().text("outputPath");
  std::vector<LedgerRecord> records;
  {
    // This scope exists to drop the lock: the records are moved out, so rendering and writing the
    // file do not hold up other commands.
    auto guard = db::lock_history(call.app().features.get<db::HistorySlot>());
    if (!guard) return std::move(guard).take_error();
    auto listed = list_records(guard->db());
    if (!listed) return std::move(listed).take_error();
    records = std::move(*listed);
  }
  const VcardFile file = render_vcards(records);
  // Checked before the write, so a ledger without cards leaves an existing file at outputPath
  // untouched.
  if (file.count == 0) return fail("장부에 명함이 없습니다");
  if (auto written = files::atomic_write(output, file.text); !written) {
    return fail(fmt::format("저장 실패: {}", written.error()));
  }
  return Json(fmt::format("명함 {}장 → {}", file.count, output));
}

namespace {

// What an e-tax-invoice import run reads of the application (settings, storage folder, database).
TaxInvoiceImportEnv tax_invoice_import_env(command::AppContext& app) {
  // The business number and storage folder are functions, so they are read when the import asks
  // for them and follow settings changed since. The command and the folder watch both build their
  // environment here and so get the same run lock from LedgerState.
  return TaxInvoiceImportEnv{
      .our_biz_no = [&app] { return command::load_settings(app.paths).our_biz_no; },
      .storage_root = [&app] { return command::storage_root(app.paths); },
      .history = app.features.get<db::HistorySlot>(),
      .run_lock = app.features.get<LedgerState>().tax_invoice_import,
      .clock = app.clock,
  };
}

}  // namespace

Result<Json> handle_einvoice_import(command::Call& call) {
  const std::vector<std::string> paths = call.args().text_list("paths");
  // The wrapper logs a failure under the import's label and hands the result on, so the error
  // still reaches the caller below.
  auto summary =
      logging::log_command_error(kTaxInvoiceImportLabel, import_tax_invoices(tax_invoice_import_env(call.app()), paths));
  if (!summary) return std::move(summary).take_error();
  return tax_invoice_import_summary_to_json(*summary);
}

namespace {

// The pause between two passes is slept in short steps: 2 s in steps of 100 ms is 20 sleeps, so a
// stop during the pause is noticed after about one step.
constexpr auto kWatchGap = std::chrono::seconds(2);
constexpr std::string_view kWatchStateFolder = "watch";
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// What the watch thread reaches of the application.
WatchServices watch_services(command::AppContext& app) {
  // The OCR runner is looked up on use, so an engine loaded after the watch began can still be
  // picked up.
  return WatchServices{
      [&app] { return engine::loaded_ocr_runner(engine::app_state(app)); },
      app.features.get<db::HistorySlot>(),
      pdf::pdf_env(app),
      [&app] { return evidence::evidence_root(command::storage_root(app.paths)); },
      tax_invoice_import_env(app),
      app.clock,
      app.events,
  };
}

}  // namespace

// Checks the folder first, so a bad path leaves a running watch alone. It then prepares the job,
// starts it after the reply, and puts the new handle in the slot in place of the old one.
Result<Json> handle_watch_start(command::Call& call) {
  command::AppContext& app = call.app();
  const std::string dir = call.args().text("dir");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail(fmt::format("폴더가 없습니다: {}", dir));
  // The loop ends on either of two flags: this one, shared with the handle, or the job's own,
  // taken before the job is moved away.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<SharedWatchStatus>();
  shared->status.dir = dir;
  shared->status.publish_dir = call.args().text_or_null("publishDir");
  LedgerState& state = app.features.get<LedgerState>();
  jobs::PendingJob job = state.watch_jobs.add("watch");
  const jobs::StopFlag ending = job.stop_flag();
  // The flags, the status and the folder name are captured by value because the job outlives this
  // call; app and state are references and must outlive the job.
  call.start_after_reply(std::move(job), "folder watch", [&app, &state, stop, shared, ending, dir] {
    const auto stopped = [&] { return stop->load() || ending->load(); };
    const WatchServices services = watch_services(app);
    const auto& data = app.paths.app_data();
    // Its state is kept in the data folder's own "watch", never where a link put there points.
    const auto state_dir = data ? files::held_folder(*data, std::string(kWatchStateFolder)) : Result<fs::path>(fail(""));
    // The pass is made once, outside the loop, so what it holds carries over between rounds.
    // Without a usable state folder it gets no state file and the watch still runs.
    WatchPass pass{fs::path(dir), state_dir ? std::optional(watch_state_file(*state_dir, dir)) : std::nullopt};
    while (!stopped()) {
      {
        // The mutex belongs to LedgerState, not to one watch, so a replaced watch finishing its
        // last pass and its successor cannot run passes at the same time. Waiting for it may take
        // long, which is why the flags are read again once it is held.
        const std::lock_guard one_pass(state.pass_mutex);
        if (stopped()) return;
        pass.run(services, *shared);
      }
      for (auto waited = std::chrono::milliseconds(0); waited < kWatchGap && !stopped(); waited += kStopCheck) {
        std::this_thread::sleep_for(kStopCheck);
      }
    }
  });
  const WatchStatus snapshot = shared->snapshot();
  {
    const std::lock_guard lock(app.features.get<LedgerState>().watch.mutex);
    // The slot's mutex covers the swap, so a stop or status command sees either the old handle or
    // the new one.
    app.features.get<LedgerState>().watch.handle.reset();
    app.features.get<LedgerState>().watch.handle.emplace(stop, shared);
  }
  return watch_status_to_json(snapshot);
}

Result<Json> handle_watch_stop(command::Call& call) {
  WatchSlot& slot = call.app().features.get<LedgerState>().watch;
  const std::lock_guard lock(slot.mutex);
  if (!slot.handle) return Json(nullptr);
  slot.handle->stop();
  WatchStatus snapshot;
  {
    SharedWatchStatus& shared = slot.handle->status();
    const std::lock_guard status_lock(shared.mutex);
    // The loop itself does not touch this field on its way out, so it is cleared here; the copy is
    // made under the same lock, so the reply shows the watch as ended.
    shared.status.running = false;
    snapshot = shared.status;
  }
  // Done last because shared refers into the handle. A later status or second stop then finds the
  // slot empty and answers null.
  slot.handle.reset();
  return watch_status_to_json(snapshot);
}

Result<Json> handle_watch_status(command::Call& call) {
  WatchSlot& slot = call.app().features.get<LedgerState>().watch;
  const std::lock_guard lock(slot.mutex);
  if (!slot.handle) return Json(nullptr);
  // The slot's mutex stays held while the status is copied, or a stop could destroy the handle in
  // between.
  return watch_status_to_json(slot.handle->status().snapshot());
}

}  // namespace velmora::ledger

namespace velmora::ledger {

Result<Json> handle_ledger_export_xlsx(command::Call& call) {
  const std::string output = call.args().text("outputPath");
  auto records = all_records(call.app());
  if (!records) return std::move(records).take_error();
  if (auto written = write_ledger_xlsx(*records, output, call.app().clock); !written) {
    return std::move(written).take_error();
  }
  return Json(fmt::format("Excel {}건 저장 → {}", records->size(), output));
}

Result<Json> handle_ledger_import_xlsx(command::Call& call) {
  command::AppContext& app = call.app();
  const std::string path = call.args().text("filePath");
  // Held from the listing to the last save, so no other write comes between comparison and save.
  auto guard = db::lock_history(app.features.get<db::HistorySlot>());
  if (!guard) return std::move(guard).take_error();
  auto stored = list_records(guard->db());
  if (!stored) return std::move(stored).take_error();
  // Reading the workbook happens under the lock too, and the same listing serves for matching here
  // and for comparing in save_import_rows.
  auto rows = import_ledger_xlsx(path, *stored, app.clock);
  if (!rows) return std::move(rows).take_error();
  auto summary = save_import_rows(guard->db(), *rows, *stored, app.clock);
  if (!summary) return std::move(summary).take_error();
  return import_summary_to_json(*summary);
}

Result<Json> handle_ledger_export_html(command::Call& call) {
  const std::string output = call.args().text("outputPath");
  const std::string title = call.args().text_or_null("title").value_or(std::string(kDefaultLedgerTitle));
  auto records = all_records(call.app());
  if (!records) return std::move(records).take_error();
  if (auto written = render_ledger_html(*records, output, title, call.app().clock); !written) {
    return std::move(written).take_error();
  }
  return Json(fmt::format("HTML 대시보드 {}건 → {}", records->size(), output));
}

// Writes the HTML page and the workbook from a single listing, so both show the same records even
// if the ledger changes meanwhile. The page is written first and stays in the folder if the
// workbook then fails.
Result<Json> handle_ledger_publish(command::Call& call) {
  const std::string dir = call.args().text("dir");
  auto records = all_records(call.app());
  if (!records) return std::move(records).take_error();
  std::error_code ec;
  // An existing folder is no error here: create_directories returns false but leaves ec clear, so
  // only ec is tested.
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("폴더 생성 실패: {}", ec.message()));
  const fs::path folder(dir);
  if (auto page = render_ledger_html(*records, folder / "장부.html", kDefaultLedgerTitle, call.app().clock); !page) {
    return std::move(page).take_error();
  }
  if (auto book = write_ledger_xlsx(*records, folder / "장부.xlsx", call.app().clock); !book) {
    return std::move(book).take_error();
  }
  return Json(fmt::format("{}건 → {}", records->size(), dir));
}

}  // namespace velmora::ledger
