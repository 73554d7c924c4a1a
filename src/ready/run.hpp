#pragma once
// The AI-ready run: every document of a list of files and folders converted on a thread of its
// own into a new job folder (md/, json/, 표/, AI질문용카드.jsonl, 목록.xlsx), with "ready-progress"
// events and a stop between two documents.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ready/convert.hpp"
#include "ready/inputs.hpp"
#include "util/folder.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::events {
class EventSink;
}

namespace velmora::ready {

inline constexpr std::string_view kReadyProgressEvent = "ready-progress";
inline constexpr std::string_view kReadyOutFolder = "AI_데이터";
inline constexpr std::string_view kNoInput = "읽을 문서(HWP·HWPX·PDF·엑셀·글 파일)를 찾지 못했어요";
inline constexpr std::string_view kCannotMakeFolder = "결과 폴더를 만들 수 없어요: {}";

// The storage folder joined with "AI_데이터"; nothing is created.
Result<std::filesystem::path> default_ready_out_dir(const Result<std::filesystem::path>& storage_root);

struct ReadySummary {
  std::string out_dir;
  std::vector<ReadyItemSummary> files;
  std::uint64_t ok = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t chunks = 0;
  std::uint64_t tables = 0;
  std::uint64_t pii = 0;
};
json::Json ready_summary_json(const ReadySummary& summary);

// "{name}_{%Y%m%d-%H%M%S}": the name is the first path's stem ("문서" when it has none) without the
// characters \ / : * ? " < > |, at most 40 characters.
std::string job_folder_name(const std::string& first_path, timeutil::SystemTime started);

struct ReadyRunRequest {
  std::string id;
  std::vector<std::string> paths;
  ReadyOptions options;
  std::optional<std::string> out;
};

// A job folder is written under its name with this ending and renamed to its name once its list
// is written, so a run that was killed leaves a folder that says it is not complete.
inline constexpr std::string_view kPendingJobEnding = " (만드는 중)";

// Removes from `out` what runs that died (a crash, a kill) left: each job folder under its pending
// name that no run holds loses what a run writes there (md/*.md, json/*.json, 표/*.xlsx, the cards,
// the list and pending files), and goes when nothing else is left in it. A run holds its folder from
// the moment it makes it, so a running one is never touched.
void remove_dead_job_folders(const files::Folder& out);

struct PreparedReadyRun {
  std::string job_dir;         // the job folder's name once complete
  std::function<void()> work;  // runs the whole run and sends every event
};

// `ready_run`'s front: output folder, inputs and a new job folder (taken exclusively: "…_2", "…_3"
// when the name exists, complete or not), made under its pending name. The work reads `stop`
// before each document, and gives the folder its name when the run has written its list (stopped
// or not); `env` and `events` must outlive it. A failure starts nothing and sends no event.
Result<PreparedReadyRun> start_ready_job(ReadyRunRequest request, const Result<std::filesystem::path>& storage_root,
                                         jobs::StopFlag stop, ConvertEnv env, events::EventSink& events);

// The loop itself: the summary of the finished (or stopped) run, or the failure that ended it.
// `progress` gets (done, file) before each document and once after the last.
// The job's folder is held open; its md, json and 표 folders are made in it, never through a link.
Result<ReadySummary> run_ready_job(const files::Folder& job_dir, const std::vector<ReadyInput>& items,
                                   const ReadyOptions& options, const jobs::StopFlag& stop, const ConvertEnv& env,
                                   const std::function<void(std::uint64_t, const std::string&)>& progress);

}  // namespace velmora::ready
