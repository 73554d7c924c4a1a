/*
 * Enters the settled files of one folder into the ledger, one pass at a time. WatchPass::run
 * compares the listing with the sizes of the pass before, hands each file that held still to
 * handle_file, and moves it to the done or failed folder by the outcome. A file that cannot be
 * moved goes into kept_, which is mirrored in the state file so that later passes leave it alone.
 * sizes_ and kept_ have no lock and belong to the thread running the pass, while the shared status
 * is changed under its own mutex, held briefly and not during file work. After a batch, republish
 * rewrites the published ledger and one event carries the new status.
 */
#include "ledger/watch.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "ledger/ledger.hpp"
#include "sheet/sheet.hpp"
#include "util/crypto.hpp"
#include "util/events.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/time.hpp"

namespace velmora::ledger {

namespace fs = std::filesystem;
using json::Json;

Json watch_status_to_json(const WatchStatus& status) {
  Json out = Json::object();
  out["running"] = status.running;
  out["dir"] = status.dir;
  out["publish_dir"] = status.publish_dir ? Json(*status.publish_dir) : Json(nullptr);
  out["processed"] = status.processed;
  out["failed"] = status.failed;
  out["blocked"] = status.blocked;
  Json recent = Json::array();
  for (const std::string& line : status.recent) recent.push_back(line);
  out["recent"] = std::move(recent);
  return out;
}

namespace {

constexpr std::size_t kHometaxRows = 30;
constexpr std::string_view kApprovalHeader = "승인번호";

// The comparison is exact, so the extension must come in lowercase and without its dot.
bool is_watched_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 9> kWatched = {"xml", "xlsx", "xls", "png", "jpg",
                                                               "jpeg", "webp", "bmp", "pdf"};
  return std::find(kWatched.begin(), kWatched.end(), ext) != kWatched.end();
}

// One kept-back file in the state file: its name in the folder, size and modification time.
constexpr std::string_view kStateName = "name";
constexpr std::string_view kStateSize = "size";
constexpr std::string_view kStateModified = "modified";

// Newest line first; the oldest fall off the back. For the shared status the caller must hold its
// mutex.
void push_line(WatchStatus& status, std::string line) {
  status.recent.push_front(std::move(line));
  while (status.recent.size() > kRecentLines) status.recent.pop_back();
}

}  // namespace

int move_no_replace(const fs::path& from, const fs::path& to, MoveMethod method) {
  if (method == MoveMethod::kRename) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these three errors mean the flag is not offered here, and lead on to the hard link. The
    // rest, EEXIST among them, go back to the caller, which needs EEXIST to pick another name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  }
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    // Saved first because the unlink below may overwrite errno.
    const int err = errno;
    ::unlink(to.c_str());  // one name, as before the move
    return err;
  }
  return 0;
}

// The hash turns a path of any length, slashes included, into one plain file name. Normalizing
// first gives "/a/./b" and "/a/b" the same state file.
fs::path watch_state_file(const fs::path& state_dir, const fs::path& dir) {
  return state_dir / (crypto::sha256_hex(dir.lexically_normal().string()) + ".json");
}

WatchPass::WatchPass(fs::path dir, std::optional<fs::path> state_file)
    : dir_(std::move(dir)), state_file_(std::move(state_file)) {
  if (!state_file_) return;
  auto text = files::read_all(*state_file_);
  if (!text) return;
  // With exceptions turned off, broken text parses to a discarded value, which is no array, so a
  // damaged state file just starts the watch with nothing kept back.
  const Json kept = Json::parse(*text, nullptr, false);
  if (!kept.is_array()) return;
  for (const Json& k : kept) {
    // Types are checked before the typed reads below, which would throw on a mismatch; a bad entry
    // is dropped and the others still load.
    if (!k.is_object() || !k.value(kStateName, Json()).is_string() || !k.value(kStateSize, Json()).is_number_unsigned() ||
        !k.value(kStateModified, Json()).is_number_integer()) {
      continue;
    }
    // The time is stored as the raw tick count of the file clock and rebuilt in the same unit, so
    // it compares exactly with a fresh last_write_time.
    const fs::file_time_type modified{fs::file_time_type::duration(k[kStateModified].get<std::int64_t>())};
    kept_.insert({dir_ / k[kStateName].get<std::string>(), k[kStateSize].get<std::uintmax_t>(), modified});
  }
}

// Writes the whole set again, so it has to be called after each change to kept_. Only file names
// are stored; the constructor puts dir_ back in front.
void WatchPass::save_kept() const {
  if (!state_file_) return;
  Json kept = Json::array();
  for (const auto& [path, size, modified] : kept_) {
    Json k = Json::object();
    k[kStateName] = path.filename().string();
    k[kStateSize] = size;
    k[kStateModified] = static_cast<std::int64_t>(modified.time_since_epoch().count());
    kept.push_back(std::move(k));
  }
  std::error_code ec;
  fs::create_directories(state_file_->parent_path(), ec);
  // Lost state only means a file may be taken once more; the pass goes on.
  (void)files::atomic_write(*state_file_, json::dump(kept));
}

std::optional<WatchFile> scan_watch_file(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status: a link is never followed, to a file or a folder.
  const fs::file_status st = entry.symlink_status(ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  if (!is_watched_extension(files::lowercase_extension(entry.path()))) return std::nullopt;
  // The file may vanish between the two calls; the error then passes it over for this look.
  const std::uintmax_t size = entry.file_size(ec);
  if (ec) return std::nullopt;
  return WatchFile{entry.path(), size};
}

Result<fs::path> move_to_done(const fs::path& path, std::string_view sub, const timeutil::Clock& clock) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return fail("상위 폴더가 없습니다");
  // Made and entered through the watched folder, never through a link put in its place.
  auto folder = files::Folder::open_below(parent, std::string(sub));
  if (!folder) return fail(fmt::format("폴더 생성 실패: {}", folder.error()));
  const fs::path name = path.filename();
  if (name.empty()) return fail("파일 이름이 없습니다");
  // Any error here, not only a taken name, leads to the stamped names below; a lasting one is met
  // again and reported there.
  if (const int err = move_no_replace(path, folder->reach(name.string())); err == 0) return folder->shown(name.string());
  const std::string stem = path.stem().empty() ? "file" : path.stem().string();
  const std::string ext = path.extension().string();
  // Taken once, so the tries of the loop share one stamp and differ only by the number.
  const std::string stamp = timeutil::format_local(clock.now(), "%Y%m%d_%H%M%S");
  for (int n = 1;; ++n) {
    const std::string base = n == 1 ? fmt::format("{}_{}", stem, stamp) : fmt::format("{}_{}_{}", stem, stamp, n);
    const int err = move_no_replace(path, folder->reach(base + ext));
    if (err == 0) return folder->shown(base + ext);
    // Only a taken name is worth another try; without this exit a lasting error such as a full
    // disk would loop forever.
    if (err != EEXIST) return fail(fmt::format("파일 이동 실패: {}", files::errno_text(err)));
  }
}

// The cell text must equal the header exactly. A workbook that cannot be opened or has no sheets
// also gives false, so handle_file reports it as not being a tax list.
bool is_hometax_list(const fs::path& path) {
  auto workbook = sheet::open_workbook(path);
  if (!workbook || workbook->sheet_names().empty()) return false;
  auto range = workbook->range(std::size_t{0});
  if (!range) return false;
  const std::size_t rows = std::min(range->height(), kHometaxRows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < range->width(); ++c) {
      if (sheet::cell_string(range->at(r, c)) == kApprovalHeader) return true;
    }
  }
  return false;
}

// The outcome decides where run moves the file: ok for the done folder, otherwise the failed
// folder with the reason shown in the status line.
WatchPass::FileOutcome WatchPass::handle_file(const WatchServices& services, const engine::ModelRunner& model,
                                              const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  if (ext == "xml" || ext == "xlsx" || ext == "xls") {
    // Workbooks are tested for the list header first, since any spreadsheet may land in the
    // folder; XML goes straight to the import.
    if (ext != "xml" && !is_hometax_list(path)) return {false, 0, std::string(kNotTaxList)};
    const std::vector<std::string> one = {path.string()};
    auto summary = import_tax_invoices(services.import_env, one);
    if (!summary) return {false, 0, summary.error()};
    // A file counts as done once at least one invoice was inserted or skipped, even if others
    // failed: 0 inserted, 2 skipped and 1 failed is ok with a count of 0. Only a file that yielded
    // nothing but failures is a failure.
    if (summary->failed.empty() || summary->inserted > 0 || summary->skipped > 0) return {true, summary->inserted, {}};
    return {false, 0, summary->failed.front()};
  }
  const RecordSource source{model, services.pdf, services.clock};
  const EntryEnv env{services.storage ? services.storage() : std::nullopt, services.clock};
  const FileDoor door{kNothingReadable, "DB 연결이 끊겼습니다", [&](RecordPair& pair) {
                        LedgerRecord record;
                        record.fields = pair.fields;
                        record.file_name = pair.label;
                        record.memo = kWatchMemo;
                        return record;
                      }};
  auto entered = enter_file(source, path, std::nullopt, services.history, env, door);
  // Failure comes in two forms, a failed call or a result carrying an error text; both must be
  // checked before the counts are used.
  if (!entered) return {false, 0, entered.error()};
  if (!entered->error.empty()) return {false, 0, entered->error};
  return {true, entered->saved, {}, entered->duplicates};
}

void WatchPass::republish(const WatchServices& services, SharedWatchStatus& shared) {
  std::optional<std::string> publish_dir;
  {
    // The folder is copied out so that the slow rendering below does not hold the status mutex.
    const std::lock_guard lock(shared.mutex);
    publish_dir = shared.status.publish_dir;
  }
  if (!publish_dir) return;
  std::vector<LedgerRecord> records;
  {
    // The history lock ends with this block, before any file is written, so other users of the
    // ledger do not wait for the export.
    auto guard = db::lock_history(services.history);
    if (!guard) return;
    auto listed = list_records(guard->db());
    if (!listed) return;
    records = std::move(*listed);
  }
  // The folder is not created: a missing one shows as a failed refresh.
  const fs::path folder(*publish_dir);
  Result<void> published = render_ledger_html(records, folder / "장부.html", kDefaultLedgerTitle, services.clock);
  // The workbook is written only after the HTML succeeded, so the line below reports the first
  // error.
  if (published) published = write_ledger_xlsx(records, folder / "장부.xlsx", services.clock);
  if (published) return;
  const std::string time = timeutil::format_local(services.clock.now(), "%H:%M:%S");
  const std::lock_guard lock(shared.mutex);
  push_line(shared.status, fmt::format("{} ✗ Excel·HTML 갱신 실패 — {}", time, published.error()));
}

bool WatchPass::run(const WatchServices& services, SharedWatchStatus& shared) {
  std::vector<WatchFile> listed;
  std::error_code ec;
  // A listing error ends the loop but keeps the entries read so far; ec is tested again before
  // kept_ is pruned.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto file = scan_watch_file(*it)) listed.push_back(std::move(*file));
  }
  std::vector<WatchFile> stable;
  for (const WatchFile& f : listed) {
    const auto seen = sizes_.find(f.path);
    // Needs a nonzero size equal to that of the last pass. Sizes of 0, 4096 and 4096 over three
    // passes make the file ready on the third.
    if (f.size != 0 && seen != sizes_.end() && seen->second == f.size) stable.push_back(f);
  }
  // Rebuilt from this listing, so names that left the folder are forgotten.
  sizes_.clear();
  for (const WatchFile& f : listed) sizes_[f.path] = f.size;
  // Files handled before whose move failed stay out while unchanged.
  // (Not from a listing that failed part way: that would forget files still there.)
  if (!ec && std::erase_if(kept_, [&](const auto& k) {
        const auto it = sizes_.find(std::get<0>(k));
        return it == sizes_.end() || it->second != std::get<1>(k);
      }) > 0) {
    save_kept();
  }
  std::erase_if(stable, [&](const WatchFile& f) {
    std::error_code tec;
    // The modification time is part of the key, so a file rewritten at the same size is taken
    // again.
    return kept_.contains({f.path, f.size, fs::last_write_time(f.path, tec)});
  });
  if (stable.empty()) return false;

  // The shared pointer is held to the end of the pass, so the runner outlives an unload during the
  // batch. Without a model even the e-tax files wait.
  const std::shared_ptr<const engine::ModelRunner> model = services.model ? services.model() : nullptr;
  std::string reason;
  if (!model) {
    reason = kWaitingForOcr;
  } else if (!db::open_db_path(services.history)) {
    reason = kWaitingForDb;
  }
  if (!reason.empty()) {
    bool changed = false;
    WatchStatus snapshot;
    {
      const std::lock_guard lock(shared.mutex);
      // A pass comes round every few seconds, so the event goes out only when the reason changes.
      // The waiting files stay in sizes_ and are ready at once when the block ends.
      changed = shared.status.blocked != reason;
      shared.status.blocked = reason;
      snapshot = shared.status;
    }
    if (changed) services.events.emit("watch-update", watch_status_to_json(snapshot));
    return false;
  }

  for (const WatchFile& f : stable) {
    std::error_code tec;
    // Read before the file is handled and moved, so that kept_ records the state that was actually
    // taken.
    const fs::file_time_type modified = fs::last_write_time(f.path, tec);
    const FileOutcome outcome = handle_file(services, *model, f.path);
    const std::string name = naming::file_name_or_unknown(f.path.string());
    std::string line;
    if (outcome.ok) {
      auto moved = move_to_done(f.path, kDoneFolder, services.clock);
      std::string suffix;
      if (!moved) {
        suffix = fmt::format(" (이동 실패: {})", moved.error());
        kept_.insert({f.path, f.size, modified});
        save_kept();
      }
      // A copy the ledger held already is said so, not counted as entered.
      const std::string skipped = outcome.skipped > 0 ? fmt::format(" (이미 장부에 있어 {}건 건너뜀)", outcome.skipped) : "";
      line = fmt::format("✓ {} → 장부 {}건{}{}", name, outcome.count, skipped, suffix);
    } else {
      if (!move_to_done(f.path, kFailedFolder, services.clock)) {
        kept_.insert({f.path, f.size, modified});
        save_kept();
      }
      line = fmt::format("✗ {} — {}", name, outcome.reason);
    }
    // A later file of the same name starts afresh and must again hold still over two passes.
    sizes_.erase(f.path);
    const std::string time = timeutil::format_local(services.clock.now(), "%H:%M:%S");
    const std::lock_guard lock(shared.mutex);
    shared.status.blocked.clear();
    if (outcome.ok) {
      // processed counts records while failed counts files: a file with three new invoices adds 3,
      // a failed one adds 1.
      shared.status.processed += outcome.count;
    } else {
      shared.status.failed += 1;
    }
    push_line(shared.status, fmt::format("{} {}", time, line));
  }
  // Once per batch rather than per file, since it writes the whole ledger out again.
  republish(services, shared);
  services.events.emit("watch-update", watch_status_to_json(shared.snapshot()));
  return true;
}

}  // namespace velmora::ledger
