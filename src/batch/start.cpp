// Starting and resuming: the checks, the id reserved before any job file is touched, the runner's
// work handed back to run once the command has answered.
#include <fmt/format.h>

#include "batch/batch.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace velmora::batch {

namespace {

constexpr std::string_view kNoItems = "처리할 항목이 없습니다";
constexpr std::string_view kStartNeedsDb =
    "DB 가 연결되지 않았습니다. 처리 이력 화면에서 DB 를 연결하거나 'DB 에 바로 저장' 을 끄세요.";
constexpr std::string_view kBadId = "작업 ID 형식 오류";
constexpr std::string_view kNotFound = "이어서 할 작업을 찾을 수 없습니다";
constexpr std::string_view kResumeNeedsDb = "이 작업은 DB 에 바로 저장하도록 시작했습니다. DB 를 먼저 연결하세요.";

}  // namespace

// Only packages the job; nothing runs here. The two closures share `end`: the first runs the job
// to its end and stores the function it gets back, the second calls that function. The second must
// therefore come after the first has finished, since calling an empty std::function throws.
// `ctx.folder` is dereferenced unchecked, so callers must have tested it.
StartedJob spawn_batch_runner(StartContext& ctx, std::shared_ptr<const engine::ModelRunner> model, JobFile job,
                              jobs::PendingJob reservation) {
  // The subtraction is unsigned, so the done count is capped first: 10 items with 4 done leave 6,
  // and a count above 10 would give 0 instead of wrapping round.
  const std::uint64_t remaining = job.items.size() - std::min<std::uint64_t>(done_count(job), job.items.size());
  logging::log_line("INFO", logging::format_capped("배치 시작: {} ({}건, 남은 {}건, DB 저장 {})", job.id, job.items.size(), remaining,
                                        job.save_db ? "true" : "false"));
  // Copied now because `job` is moved into the inputs next. In the same way the stop flag is taken
  // from `reservation` before that is moved into the result.
  std::string id = job.id;
  RunnerInputs inputs{std::move(job),  *ctx.folder, std::move(model), reservation.stop_flag(),
                      ctx.events,      ctx.pdf,     ctx.clock,        ctx.store};
  auto end = std::make_shared<std::function<void()>>();
  return StartedJob{std::move(id), std::move(reservation),
                    [inputs = std::move(inputs), end]() mutable { *end = run_batch_job_until_end(std::move(inputs)); },
                    [end] { (*end)(); }};
}

Result<StartedJob> start_batch_job(StartContext& ctx, const Result<std::shared_ptr<const engine::ModelRunner>>& model,
                                   std::string_view job_id, std::vector<BatchItem> items, bool save_db) {
  if (items.empty()) return fail(std::string(kNoItems));
  if (!model) return fail(model.error());
  if (save_db && !ctx.db_open) return fail(std::string(kStartNeedsDb));
  if (!valid_job_id(job_id)) return fail(std::string(kBadId));
  // Claiming the id comes before the old results are deleted, so a second start under a registered
  // id is turned away with the running job's files intact.
  auto reservation = ctx.jobs.add_if_absent(std::string(job_id));
  if (!reservation) return fail(std::string(kAlreadyRunning));
  JobFile job;
  job.id = std::string(job_id);
  job.model_id = (*model)->card().model_id;
  job.created_at = timeutil::format_local(ctx.clock.now(), "%Y-%m-%d %H:%M");
  job.save_db = save_db;
  // One flag per item, sized before `items` is moved away: three items give three false flags.
  job.done.assign(items.size(), false);
  job.items = std::move(items);
  if (!ctx.folder) return fail(ctx.folder.error());
  // A new job under an old id starts from nothing: the old job's results go first.
  delete_results_file(*ctx.folder, job.id);
  if (auto written = write_job_file(*ctx.folder, job); !written) return fail(written.error());
  return spawn_batch_runner(ctx, *model, std::move(job), std::move(*reservation));
}

Result<StartedJob> resume_batch_job(StartContext& ctx, const Result<std::shared_ptr<const engine::ModelRunner>>& model,
                                    std::string_view job_id) {
  if (!model) return fail(model.error());
  if (!ctx.folder) return fail(ctx.folder.error());
  // A malformed id gets the same answer as an absent job, and is refused before a path is built
  // from it.
  if (!valid_job_id(job_id)) return fail(std::string(kNotFound));
  auto reservation = ctx.jobs.add_if_absent(std::string(job_id));
  if (!reservation) return fail(std::string(kAlreadyRunning));
  auto text = files::read_all(job_file_path(*ctx.folder, job_id));
  if (!text) return fail(std::string(kNotFound));
  auto job = read_job_file(*text);
  if (!job) return fail(fmt::format("작업 파일 손상: {}", job.error()));
  if (auto fault = job_file_fault(*job, job_id)) return fail(fmt::format("작업 파일 손상: {}", *fault));
  // A half-done job carries on only with the model it began with, so one job's results don't mix
  // two models.
  if (job->model_id != (*model)->card().model_id) {
    return fail(fmt::format("이 작업은 '{}' 모델로 시작했습니다. 그 모델을 로드한 뒤 이어서 하세요.", job->model_id));
  }
  // Whether the database is needed is known only from the job file, so this check can't come
  // earlier as it does in a new start.
  if (job->save_db && !ctx.db_open) return fail(std::string(kResumeNeedsDb));
  return spawn_batch_runner(ctx, *model, std::move(*job), std::move(*reservation));
}

}  // namespace velmora::batch
