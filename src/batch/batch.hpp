#pragma once
// Batch jobs: a long list of pictures and PDF pages planned into items, recorded in a job file
// that the runner rewrites after every chunk of items, so a job stopped by a cancel or a crash
// resumes with exactly the items its file does not yet record as done.
//
// Job files are compact JSON, "{id}.json" in the batch folder, written as "{id}.json.tmp", flushed
// to disk and renamed over the old file: on disk there is always one whole version. Beside it,
// "{id}.results.jsonl" keeps the result of every processed item, flushed before the job file counts
// the item done, so a resumed job shows and exports the results of its earlier runs too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_runner.hpp"
#include "pdf/pdf.hpp"
#include "records/records.hpp"
#include "util/events.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::db {
struct HistorySlot;
}
namespace velmora::files {
class Fd;
}

namespace velmora::batch {

namespace fs = std::filesystem;

inline constexpr std::string_view kItemEvent = "batch-item";
inline constexpr std::string_view kProgressEvent = "batch-progress";

struct BatchItem {
  std::string source;                 // the input file's path
  std::optional<std::uint64_t> page;  // 0-based page of the PDF `source`; none for other files
  std::string label;                  // what the page shows: the file name, or "{} · {}쪽"
};

// Compact, keys "source", "page" (a number or null), "label".
void write_batch_items(json::Writer& w, const std::vector<BatchItem>& items);
json::Json batch_items_json(const std::vector<BatchItem>& items);
// "source" and "label" required, "page" missing or null for none; a negative or fractional page is
// refused; other keys ignored. The error is the reader's description of the first fault.
Result<BatchItem> read_batch_item(const json::Json& v);
Result<std::vector<BatchItem>> read_batch_items(const json::Json& v);

struct JobFile {
  std::string id;
  std::string model_id;
  std::string created_at;  // local "%Y-%m-%d %H:%M"
  bool save_db = false;
  std::vector<BatchItem> items;
  std::vector<bool> done;  // one per item
  std::uint64_t failed = 0;
};

// The job file's text: compact, keys "id", "model_id", "created_at", "save_db", "items", "done",
// "failed".
std::string job_file_text(const JobFile& job);
// The object form or an array of the seven values in that order. A missing or repeated key, a
// wrong type or anything but blanks after the value is the reader's description of the fault.
Result<JobFile> read_job_file(std::string_view text);
// The faults read_job_file does not see: a stored id other than the file's or one that breaks the
// id rule, and `done` and `items` of different lengths. The runner never writes such a file.
std::optional<std::string> job_file_fault(const JobFile& job, std::string_view file_id);

std::uint64_t done_count(const JobFile& job);

// Non-empty, only A-Z, a-z, 0-9 and "-": safe as a file name.
bool valid_job_id(std::string_view id);

// The application data folder's "batch"; `app_data` carries the resolver's error text.
Result<fs::path> batch_dir(const Result<fs::path>& app_data);
fs::path job_file_path(const fs::path& folder, std::string_view id);
// Creates the folder, writes "{id}.json.tmp", flushes it and renames it to "{id}.json". The error
// is the system's description of the step that failed; a failed rename leaves the temporary file.
Result<void> write_job_file(const fs::path& folder, const JobFile& job);
// Removes the job file and its results file; every failure ignored.
void delete_job_file(const fs::path& folder, std::string_view id);

// ---- Results of processed items -----------------------------------------------------------------

// "{id}.results.jsonl": one line {"index":N,"result":{...}} per processed item, appended.
fs::path results_file_path(const fs::path& folder, std::string_view id);

struct StoredResults {
  std::map<std::size_t, records::ProcessResult> results;  // the last line of each index below the total
  std::uint64_t whole_size = 0;                           // bytes up to the end of the last whole line
};
// A missing file holds nothing; a line cut short at the end, or one that does not read, is passed over.
StoredResults read_results_file(const fs::path& folder, std::string_view id, std::size_t total);

// Appends lines to the results file. Opening cuts off a line a crash left unfinished (whatever lies
// past `whole_size`); lines are added in memory and written and flushed to disk together.
class ResultsWriter {
 public:
  static Result<ResultsWriter> open(const fs::path& folder, std::string_view id, std::uint64_t whole_size);
  ResultsWriter(ResultsWriter&&) noexcept;
  ResultsWriter& operator=(ResultsWriter&&) noexcept;
  ~ResultsWriter();
  void add(std::size_t index, std::string_view result_json);
  // The error is the system's description.
  Result<void> flush();

 private:
  explicit ResultsWriter(std::unique_ptr<files::Fd> fd);
  std::unique_ptr<files::Fd> fd_;
  std::string pending_;
};

// Every failure ignored.
void delete_results_file(const fs::path& folder, std::string_view id);

// ---- Listing -----------------------------------------------------------------------------------

struct PendingJob {
  std::string id;
  std::string model_id;
  std::string created_at;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  bool save_db = false;
  std::vector<BatchItem> items;  // for the page to list what a resume will go through
};
json::Json pending_job_json(const PendingJob& job);

// The summary of one "*.json" entry of the batch folder: none for another extension, a file that
// cannot be read or is damaged, and a complete job.
std::optional<PendingJob> next_pending_job(const fs::path& entry);

// The resumable jobs of the folder, newest `created_at` first, jobs of the same minute in file-name
// order; jobs for which `running` holds are left out. A missing folder lists nothing.
std::vector<PendingJob> list_pending_jobs(const fs::path& folder, const std::function<bool(std::string_view)>& running);

// ---- Planning ----------------------------------------------------------------------------------

// Each picture one item, each PDF (by its name, in any letter case) one item per page, counted
// without rendering. A PDF that cannot be opened, or a picture that is not there or not a regular
// file, fails the whole plan "{name}: {error}".
inline constexpr std::string_view kPictureNotFound = "파일을 찾을 수 없습니다.";
Result<std::vector<BatchItem>> batch_plan_task(pdf::PdfEnv env, const std::vector<std::string>& paths);

// ---- Running -----------------------------------------------------------------------------------

// Stores one successful result (its JSON text as written) under its item key "{job id}:{index}";
// an item stored before is not stored again. The error text is the database's.
using StoreResult = std::function<Result<void>(const records::ProcessResult& result, std::string_view json_text,
                                               std::string_view item_key)>;
// The store into whatever history database the slot holds at each call.
StoreResult history_store(db::HistorySlot& slot);

// What a runner is handed and keeps to its end.
struct RunnerInputs {
  JobFile job;
  fs::path folder;                                  // the batch folder
  std::shared_ptr<const engine::ModelRunner> model;  // the model the job runs with, whatever is loaded later
  jobs::StopFlag cancel;
  events::EventSink& events;
  pdf::PdfEnv pdf;
  const timeutil::Clock& clock;
  StoreResult store;  // called only for jobs with `save_db`
};

// The runner thread's body: first the results of earlier runs as "batch-item" events, then chunks
// of at most 8 items, the cancel flag read before each item (the items in progress finish and are
// kept); results file, stored result, "batch-item" and a "batch-progress" after each item, the job
// file after each chunk; the end state logged and sent last.
void run_batch_job(RunnerInputs in);

// As run_batch_job, leaving the end's "batch-progress" to the returned call: a job on a registry
// sends it once its id has left the registry, so a page that asks for the pending jobs on hearing
// it finds this one among them.
std::function<void()> run_batch_job_until_end(RunnerInputs in);

// The subfolder of a source inside the run's work folder: SipHash-1-3 under a zero key over the
// text's bytes and 0xFF, in lower-case hex.
std::string page_folder_name(std::string_view source);

// The "result" of a "batch-item" event: the record's JSON form with single-precision values
// widened to double.
json::Json batch_result_json(const records::ProcessResult& result);

// ---- Start and resume --------------------------------------------------------------------------

inline constexpr std::string_view kAlreadyRunning = "이미 진행 중인 작업입니다";

// What start and resume reach of the application. `jobs` holds the running jobs by id; an id is
// reserved there before its job file is written or read.
struct StartContext {
  jobs::JobRegistry& jobs;
  Result<fs::path> folder;  // batch_dir
  bool db_open = false;     // whether a history database is open now
  events::EventSink& events;
  pdf::PdfEnv pdf;
  const timeutil::Clock& clock;
  StoreResult store;
};

// A job whose checks passed, its id reserved, ready to run once the command has answered.
struct StartedJob {
  std::string id;
  jobs::PendingJob reservation;
  std::function<void()> work;
  std::function<void()> last;  // sends the end state, once the id has left the registry
};

// The bodies of batch_start and batch_resume. `model` is the loaded model or the engine-missing
// text. On success the id is reserved and the job file written (start) or read (resume).
Result<StartedJob> start_batch_job(StartContext& ctx, const Result<std::shared_ptr<const engine::ModelRunner>>& model,
                                   std::string_view job_id, std::vector<BatchItem> items, bool save_db);
Result<StartedJob> resume_batch_job(StartContext& ctx, const Result<std::shared_ptr<const engine::ModelRunner>>& model,
                                    std::string_view job_id);
// Logs "배치 시작: …" and makes the runner's work for a reserved job.
StartedJob spawn_batch_runner(StartContext& ctx, std::shared_ptr<const engine::ModelRunner> model, JobFile job,
                              jobs::PendingJob reservation);

}  // namespace velmora::batch
