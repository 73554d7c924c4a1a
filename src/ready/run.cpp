#include "ready/run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "ai_ready/ai_ready.hpp"
#include "ready/workbooks.hpp"
#include "util/crypto.hpp"
#include "util/events.hpp"
#include "util/file_naming.hpp"
#include "util/file_kind.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/folder_walk.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"
#include "util/time.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view kCardsFile = "AI질문용카드.jsonl";
constexpr std::string_view kListFile = "목록.xlsx";
constexpr std::string_view kTablesFolder = "표";
constexpr std::size_t kMaxJobNameChars = 40;
// File names stay within 255 bytes with the longest extension (".json"), a number and the
// temporary ending they are first written under (".vlm-tmp").
constexpr std::size_t kMaxOutputBaseBytes = 255 - 5 - 8 - 8;

std::string folder_failure(std::string_view why) { return fmt::format(fmt::runtime(kCannotMakeFolder), why); }

// A folder of the job, made and entered through the job's folder, never through a link.
Result<files::Folder> make_folder(const files::Folder& in, std::string_view name) {
  auto folder = in.below(std::string(name));
  if (!folder) return fail(folder_failure(folder.error()));
  return folder;
}

Result<void> write_text_file(const fs::path& p, std::string_view bytes, std::string_view failure) {
  auto written = files::atomic_write(p, bytes);
  if (!written) return fail(fmt::format(fmt::runtime(failure), written.error()));
  return {};
}

constexpr std::string_view kNotRunNote = "멈춰서 변환하지 않았어요";

std::string unused_name(std::string base, std::set<std::string>& used) {
  if (base.size() > kMaxOutputBaseBytes) {
    std::size_t cut = kMaxOutputBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::string name = base;
  for (unsigned n = 2; used.contains(name); ++n) name = fmt::format("{}_{}", base, n);
  used.insert(name);
  return name;
}

// Keys in ascending byte order, as in the record.
Json card_line(const ReadyItemSummary& s, const records::DocChunk& c, std::size_t index, const std::string& doc_id, bool masked) {
  return {{"chunk_index", index},
          {"doc_date", s.doc_date.empty() ? Json(nullptr) : Json(s.doc_date)},
          {"doc_id", doc_id},
          {"file", s.rel},
          {"heading_path", c.heading_path},
          {"kind", c.kind},
          {"masked", masked},
          {"text", c.text},
          {"title", s.title},
          {"token_estimate", c.tokens}};
}

// The job's folder and its md and json folders, held open while the job runs.
struct JobFolders {
  files::Folder job;
  files::Folder md;
  files::Folder json;
};

// A document that failed leaves nothing of its own: no half set of outputs without cards.
void remove_document_outputs(const JobFolders& folders, const std::string& name) {
  std::error_code ignored;
  fs::remove(folders.md.reach(name + ".md"), ignored);
  fs::remove(folders.json.reach(name + ".json"), ignored);
  if (auto tables = folders.job.below(std::string(kTablesFolder), false)) fs::remove(tables->reach(name + ".xlsx"), ignored);
}

// A converted document's outputs; the card lines are added to `cards` only when all were written.
Result<void> write_document(const JobFolders& job, const ReadyInput& item, ReadyItemSummary& summary,
                            const ReadyDocument& doc, const ReadyOptions& options, const std::string& name,
                            const std::string& exported_at, const ConvertEnv& env, std::string& cards) {
  if (auto r = write_text_file(job.md.reach(name + ".md"), chunks_to_markdown(summary.title, doc),
                               "Markdown 저장 실패: {}");
      !r) {
    return r;
  }
  // The chunks hold the text as converted (masked when asked), one paragraph each.
  pii::PiiScanItem scanned{.path = summary.path, .rel = summary.rel, .counts = summary.pii_by_kind, .total = summary.pii,
                      .source = doc.source, .sha256 = crypto::file_sha256(item.path)};
  read::TextDocument text{.format = doc.format, .source = doc.source, .chunks = doc.chunks};
  ai_ready::RewrittenDocument rewritten;
  for (const auto& c : doc.chunks) rewritten.paragraphs.push_back(c.text);
  rewritten.metadata = ai_ready::extract_doc_metadata(rewritten.paragraphs, env.clock);
  Json record = ai_ready::build_ai_ready_record(scanned, text, rewritten, exported_at, options.pseudonym);
  if (!options.mask) {
    record["privacy"] = {{"mapping_kept", false}, {"masked", false}, {"method", "none"}, {"pii_found", nullptr}};
  }
  record["tables"] = doc.tables.size();
  if (auto r = write_text_file(job.json.reach(name + ".json"), json::json_to_string(record), "JSON 저장 실패: {}"); !r) {
    return r;
  }
  if (!doc.tables.empty()) {
    auto tables = make_folder(job.job, kTablesFolder);
    if (!tables) return std::move(tables).take_error();
    if (auto r = write_table_workbook(tables->reach(name + ".xlsx"), doc.tables); !r) return r;
  }
  const std::string doc_id = record["id"].is_string() ? record["id"].get<std::string>() : std::string();
  for (std::size_t i = 0; i < doc.chunks.size(); ++i) {
    cards += json::dump(card_line(summary, doc.chunks[i], i, doc_id, options.mask));
    cards += '\n';
  }
  return {};
}

ReadyItemSummary passed_over_link(const ReadyInput& item) {
  return {.path = text::to_valid_utf8(item.path.string()),
          .rel = item.rel,
          .format = files::lowercase_extension(item.path),
          .status = ItemStatus::Skipped,
          .message = std::string(files::kLinkPassedOver)};
}

// A link is passed over, never followed; any other item is converted.
ConvertResult convert_item(const ReadyInput& item, const ReadyOptions& options, const ConvertEnv& env) {
  if (item.link) return {passed_over_link(item), std::nullopt};
  return ready_convert_file(item.path, item.rel, options, env);
}

// Documents converted ahead of the run's own thread, which writes them in list order: the outputs,
// the cards and the list are those of a run one document at a time, while the other cores read the
// next documents. At most one document per helper is held converted beyond the one being written,
// so memory stays bounded. No conversion begins once the stop flag is set, but the document the
// run waits for is always converted, by the run's thread itself when no helper has begun it.
class ConversionsAhead {
 public:
  ConversionsAhead(const std::vector<ReadyInput>& items, const ReadyOptions& options, const ConvertEnv& env,
                   const jobs::StopFlag& stop)
      : items_(items), options_(options), env_(env), stop_(stop), results_(items.size()) {
    // The cores this process may use, as the pool counts them (a CPU set narrows them).
    const auto cores = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    window_ = std::min<std::size_t>(cores, kMaxHelpers);
    const std::size_t helpers = std::min(window_, items.size() > 0 ? items.size() - 1 : 0);
    for (std::size_t h = 0; h < helpers; ++h) {
      helpers_.push_back(threads::start_thread("AI 데이터 변환 도우미", [this] { help(); }));
    }
  }
  ConversionsAhead(const ConversionsAhead&) = delete;
  ConversionsAhead& operator=(const ConversionsAhead&) = delete;

  // Waits for the conversions in progress; their results are dropped.
  ~ConversionsAhead() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (auto& t : helpers_) t.join();
  }

  // The conversion of item `index`; items are taken in order, each once.
  ConvertResult take(std::size_t index) {
    std::unique_lock lock(mutex_);
    taken_ = index;
    changed_.notify_all();
    if (next_ == index) {
      ++next_;
      lock.unlock();
      return convert_item(items_[index], options_, env_);
    }
    changed_.wait(lock, [&] { return results_[index].has_value() || failures_.contains(index); });
    if (const auto failed = failures_.find(index); failed != failures_.end()) std::rethrow_exception(failed->second);
    ConvertResult result = std::move(*results_[index]);
    results_[index].reset();
    return result;
  }

 private:
  static constexpr std::size_t kMaxHelpers = 8;

  void help() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || stop_->load() || next_ >= items_.size() || next_ <= taken_ + window_; });
      if (closing_ || stop_->load() || next_ >= items_.size()) return;
      const std::size_t index = next_++;
      lock.unlock();
      std::optional<ConvertResult> result;
      std::exception_ptr failure;
      try {
        result = convert_item(items_[index], options_, env_);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      results_[index] = std::move(result);
      if (failure) failures_.emplace(index, failure);
      lock.unlock();
      changed_.notify_all();
    }
  }

  const std::vector<ReadyInput>& items_;
  const ReadyOptions& options_;
  const ConvertEnv& env_;
  const jobs::StopFlag& stop_;
  std::size_t window_ = 1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<ConvertResult>> results_;
  std::map<std::size_t, std::exception_ptr> failures_;
  std::size_t next_ = 0;   // the next item to begin
  std::size_t taken_ = 0;  // the item the run writes or waits for
  bool closing_ = false;
  std::vector<std::thread> helpers_;
};

void emit_ready_progress(events::EventSink& events, const std::string& id, std::uint64_t total,
                         std::string_view state, std::uint64_t done, const std::string& file, Json summary,
                         Json error) {
  events.emit(kReadyProgressEvent, Json{{"id", id},
                                        {"state", state},
                                        {"done", done},
                                        {"total", total},
                                        {"file", file},
                                        {"summary", std::move(summary)},
                                        {"error", std::move(error)}});
}

bool entry_exists(const files::Folder& folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The complete job folder takes its name ("…_2" and on when another took it meanwhile), never
// replacing anything; the path it is then shown under. When it cannot be renamed it keeps its
// pending name, which is said in the log.
std::string complete_job_folder(const files::Folder& out, const std::string& name) {
  const std::string pending = name + std::string(kPendingJobEnding);
  constexpr unsigned kMaxTries = 100;
  int error = 0;
  for (unsigned n = 1; n <= kMaxTries; ++n) {
    const std::string target = n == 1 ? name : fmt::format("{}_{}", name, n);
    int renamed = ::renameat2(out.fd(), pending.c_str(), out.fd(), target.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: the name is looked at first (the job's own folder, one run).
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      if (entry_exists(out, target)) continue;
      renamed = ::renameat(out.fd(), pending.c_str(), out.fd(), target.c_str());
    }
    if (renamed == 0) return text::to_valid_utf8(out.shown(target).string());
    error = errno;
    if (error != EEXIST && error != ENOTEMPTY) break;
  }
  logging::log_line("WARN", fmt::format("AI 데이터 작업 폴더 이름을 바꾸지 못했어요: {}", files::errno_text(error)));
  return text::to_valid_utf8(out.shown(pending).string());
}

// Removes what a run writes in its folder from the folder `name` in `out`, when it is a job folder
// of a run that died; then the folder itself, if nothing else is left in it.
void remove_job_leftovers(const files::Folder& out, const std::string& name) {
  const files::Fd dir(::openat(out.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat held {};
  if (dir.get() < 0 || ::fstat(dir.get(), &held) != 0 || held.st_uid != ::geteuid()) return;
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return;  // its run lives
  const auto remove_written = [](int folder, std::string_view ending, std::string_view only = {}) {
    files::remove_dead_pending(fmt::format("/proc/self/fd/{}", folder));
    DIR* entries = ::fdopendir(::dup(folder));
    if (entries == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(entries)) {
      const std::string_view entry = e->d_name;
      if (only.empty() ? entry.ends_with(ending) && !entry.starts_with('.') : entry == only) names.emplace_back(entry);
    }
    ::closedir(entries);
    for (const std::string& n : names) {
      struct stat st {};
      if (::fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(folder, n.c_str(), 0);
    }
  };
  for (const auto& [sub, ending] : {std::pair{std::string_view("md"), std::string_view(".md")},
                                   std::pair{std::string_view("json"), std::string_view(".json")},
                                   std::pair{kTablesFolder, std::string_view(".xlsx")}}) {
    const files::Fd below(::openat(dir.get(), std::string(sub).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.get() < 0) continue;
    remove_written(below.get(), ending);
    ::unlinkat(dir.get(), std::string(sub).c_str(), AT_REMOVEDIR);  // only when nothing else is left
  }
  remove_written(dir.get(), {}, kCardsFile);
  remove_written(dir.get(), {}, kListFile);
  // Still the folder looked at (a new run may have taken the name meanwhile), and empty.
  struct stat named {};
  if (::fstatat(out.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    ::unlinkat(out.fd(), name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void remove_dead_job_folders(const files::Folder& out) {
  DIR* entries = ::fdopendir(::dup(out.fd()));
  if (entries == nullptr) return;
  std::vector<std::string> pending;
  while (const dirent* e = ::readdir(entries)) {
    if (std::string_view(e->d_name).ends_with(kPendingJobEnding)) pending.emplace_back(e->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : pending) remove_job_leftovers(out, name);
}

Result<fs::path> default_ready_out_dir(const Result<fs::path>& storage_root) {
  if (!storage_root) return fail(storage_root.error());
  return *storage_root / std::string(kReadyOutFolder);
}

Json ready_summary_json(const ReadySummary& s) {
  Json files = Json::array();
  for (const auto& f : s.files) files.push_back(summary_json(f));
  return Json{{"outDir", s.out_dir}, {"files", std::move(files)}, {"ok", s.ok},       {"skipped", s.skipped},
              {"failed", s.failed},  {"chunks", s.chunks},        {"tables", s.tables}, {"pii", s.pii}};
}

std::string job_folder_name(const std::string& first_path, timeutil::SystemTime started) {
  std::string stem = ai_ready::file_stem_text(fs::path(first_path));
  if (stem.empty()) stem = "문서";
  std::string name;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < stem.size() && chars < kMaxJobNameChars;) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(stem, pos);
    if (cp && std::u32string_view(U"\\/:*?\"<>|").find(*cp) != std::u32string_view::npos) continue;
    name.append(stem, start, pos - start);
    ++chars;
  }
  return fmt::format("{}_{}", name, timeutil::format_local(started, "%Y%m%d-%H%M%S"));
}

Result<ReadySummary> run_ready_job(const files::Folder& job_dir, const std::vector<ReadyInput>& items,
                                   const ReadyOptions& options, const jobs::StopFlag& stop, const ConvertEnv& env,
                                   const std::function<void(std::uint64_t, const std::string&)>& progress) {
  auto md = make_folder(job_dir, "md");
  if (!md) return std::move(md).take_error();
  auto json_folder = make_folder(job_dir, "json");
  if (!json_folder) return std::move(json_folder).take_error();
  const JobFolders folders{job_dir, std::move(*md), std::move(*json_folder)};
  const std::string exported_at = timeutil::format_rfc3339(env.clock.now());
  std::set<std::string> used;
  std::string cards;
  ReadySummary summary;
  summary.out_dir = text::to_valid_utf8(job_dir.path().string());
  ConversionsAhead ahead(items, options, env, stop);
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (stop->load()) break;
    const ReadyInput& item = items[index];
    progress(summary.files.size(), item.rel);
    auto converted = ahead.take(index);
    ReadyItemSummary& s = converted.summary;
    if (converted.document) {
      const std::string name = unused_name(naming::safe_file_name(item.rel), used);
      std::string doc_cards;
      auto written = write_document(folders, item, s, *converted.document, options, name, exported_at, env, doc_cards);
      if (written) {
        cards += doc_cards;
      } else {
        s.status = ItemStatus::Error;
        s.message = written.error();
        remove_document_outputs(folders, name);
      }
    }
    if (s.status == ItemStatus::Ok) {
      ++summary.ok;
      summary.chunks += s.chunks;
      summary.tables += s.tables;
      summary.pii += s.pii;
    } else if (s.status == ItemStatus::Skipped || s.status == ItemStatus::Empty) {
      ++summary.skipped;
    } else {
      ++summary.failed;
    }
    summary.files.push_back(std::move(s));
  }
  progress(summary.files.size(), std::string());
  if (auto r = write_text_file(job_dir.reach(kCardsFile), cards, "AI 질문용 카드 저장 실패: {}"); !r) {
    return std::move(r).take_error();
  }
  // The list names every input, so a stopped run shows what is left to convert.
  std::vector<ReadyItemSummary> listed = summary.files;
  for (std::size_t i = summary.files.size(); i < items.size(); ++i) {
    listed.push_back({.path = text::to_valid_utf8(items[i].path.string()),
                      .rel = items[i].rel,
                      .format = files::lowercase_extension(items[i].path),
                      .status = ItemStatus::NotRun,
                      .message = std::string(kNotRunNote)});
  }
  if (auto r = write_list_workbook(job_dir.reach(kListFile), listed); !r) {
    return std::move(r).take_error();
  }
  return summary;
}

Result<PreparedReadyRun> start_ready_job(ReadyRunRequest request, const Result<fs::path>& storage_root,
                                         jobs::StopFlag stop, ConvertEnv env, events::EventSink& events) {
  fs::path out_dir;
  if (request.out && !text::trim(*request.out).empty()) {
    out_dir = fs::path(*request.out);
  } else {
    auto def = default_ready_out_dir(storage_root);
    if (!def) return std::move(def).take_error();
    out_dir = std::move(*def);
  }
  auto items = collect_ready_inputs(request.paths, out_dir);
  if (items.empty()) return fail(std::string(kNoInput));

  const std::string base = job_folder_name(request.paths.front(), env.clock.now());
  // A folder the user named is taken as it is; the default one is made below the storage folder,
  // never through a link, and so is the job's folder.
  auto out = request.out && !text::trim(*request.out).empty()
                 ? files::Folder::open(out_dir)
                 : files::Folder::open_below(*storage_root, std::string(kReadyOutFolder));
  if (!out) return fail(folder_failure(out.error()));
  remove_dead_job_folders(*out);
  // Taken exclusively: two runs started in the same second with one name get folders of their own,
  // and a name a finished job has is not taken again.
  std::optional<files::Folder> job_dir;
  std::string name;
  for (unsigned n = 1; !job_dir; ++n) {
    name = n == 1 ? base : fmt::format("{}_{}", base, n);
    if (entry_exists(*out, name)) continue;
    const std::string pending = name + std::string(kPendingJobEnding);
    auto made = out->make_new(pending);
    if (!made) return fail(folder_failure(made.error()));
    // Held for the run's life (the work keeps the folder open), so a sweep sees it is no leftover;
    // one a sweep took before it was held is made again under the next name.
    if (*made && files::hold_pending(out->fd(), pending.c_str(), (*made)->fd())) job_dir = std::move(*made);
  }
  const std::string job_text = text::to_valid_utf8(out->shown(name).string());
  logging::log_line("INFO", logging::format_capped("AI 데이터 변환 시작: {}개 → {}", items.size(), job_text));

  auto work = [id = std::move(request.id), items = std::move(items), options = request.options, job_dir = *job_dir,
               out = *out, name, stop = std::move(stop), env = std::move(env), &events]() {
    const std::uint64_t total = items.size();
    Result<ReadySummary> result = fail(std::string());
    try {
      result = run_ready_job(job_dir, items, options, stop, env, [&](std::uint64_t done, const std::string& file) {
        emit_ready_progress(events, id, total, "running", done, file, nullptr, nullptr);
      });
    } catch (const std::exception& e) {
      result = fail(std::string(e.what()));
    } catch (...) {
      result = fail(std::string("알 수 없는 오류"));
    }
    if (result) result->out_dir = complete_job_folder(out, name);
    if (!result) {
      logging::log_line("ERROR", logging::format_capped("AI 데이터 변환 실패: {}", result.error()));
      emit_ready_progress(events, id, total, "error", 0, std::string(), nullptr, result.error());
      return;
    }
    const std::string state = stop->load() ? "stopped" : "done";
    const ReadySummary& s = *result;
    logging::log_line("INFO", logging::format_capped("AI 데이터 변환 {}: 변환 {} · 건너뜀 {} · 못 읽음 {} · 카드 {} · 표 {} → {}", state,
                                          s.ok, s.skipped, s.failed, s.chunks, s.tables, s.out_dir));
    emit_ready_progress(events, id, total, state, s.files.size(), std::string(), ready_summary_json(s), nullptr);
  };
  return PreparedReadyRun{job_text, std::move(work)};
}

}  // namespace velmora::ready
