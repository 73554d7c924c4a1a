/*
 * Answers the batch commands by turning call arguments into calls on the planner, the job files,
 * the running-job registry and the exporters. Start and resume share one path: start_context
 * gathers what the job needs, the batch code checks and reserves it, and hand_over queues its
 * runner behind the reply. Pending and discard work on the batch folder, so they fail when the
 * data folder is unknown.
 */
#include "batch/commands.hpp"

#include <memory>
#include <utility>

#include "batch/batch.hpp"
#include "batch/batch_state.hpp"
#include "batch/export.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "pdf/pdf.hpp"
#include "records/records.hpp"

namespace velmora::batch {

using json::Json;

namespace {

// Whether a history database is open is sampled once per command, whereas the store looks into the
// slot again at each call.
StartContext start_context(command::AppContext& app) {
  return StartContext{app.features.get<BatchJobs>().jobs,
                      batch_dir(app.paths.app_data()),
                      db::open_db_path(app.features.get<db::HistorySlot>()).has_value(),
                      app.events,
                      pdf::pdf_env(app),
                      app.clock,
                      history_store(app.features.get<db::HistorySlot>())};
}

Result<Json> hand_over(command::Call& call, Result<StartedJob> started) {
  if (!started) return std::move(started).take_error();
  Json id(started->id);
  // The reservation travels with the work, so the id stays reserved between this reply and the
  // runner's start. The last step is passed separately because it must run after the id has left
  // the registry.
  call.start_after_reply(std::move(started->reservation), "batch runner", std::move(started->work),
                         std::move(started->last));
  return id;
}

using Export = Result<std::string> (*)(std::span<const records::ProcessResult>, const std::string&);

Result<Json> export_results(command::Call& call, Export write) {
  return command::reply_result(
      write(call.args().records<records::ProcessResult>("results"), call.args().text("outputPath")));
}

}  // namespace

Result<Json> handle_batch_plan(command::Call& call) {
  auto items = batch_plan_task(pdf::pdf_env(call.app()), call.args().text_list("paths"));
  if (!items) return std::move(items).take_error();
  return batch_items_json(*items);
}

Result<Json> handle_batch_cancel(command::Call& call) {
  // This only raises a request: the runner reads its cancel flag before each item, so items in
  // progress still finish and are kept.
  return Json(call.app().features.get<BatchJobs>().jobs.stop(call.args().text("jobId")));
}

Result<Json> handle_batch_pending(command::Call& call) {
  command::AppContext& app = call.app();
  auto folder = batch_dir(app.paths.app_data());
  if (!folder) return std::move(folder).take_error();
  const jobs::JobRegistry& running = app.features.get<BatchJobs>().jobs;
  Json out = Json::array();
  // A running job also has an unfinished job file on disk; without this filter it would be offered
  // for resuming.
  for (const PendingJob& job : list_pending_jobs(*folder, [&running](std::string_view id) { return running.contains(id); })) {
    out.push_back(pending_job_json(job));
  }
  return out;
}

Result<Json> handle_batch_discard(command::Call& call) {
  auto folder = batch_dir(call.app().paths.app_data());
  if (!folder) return std::move(folder).take_error();
  const std::string id = call.args().text("jobId");
  // The id becomes part of a file name, so one such as "../x" must not reach the deletion. The
  // reply is null either way.
  if (valid_job_id(id)) delete_job_file(*folder, id);
  return Json(nullptr);
}

Result<Json> handle_batch_start(command::Call& call) {
  command::AppContext& app = call.app();
  const command::Args& args = call.args();
  StartContext ctx = start_context(app);
  // The model check's result is passed on whole, error included, so a missing model is dealt with
  // in start_batch_job.
  return hand_over(call, start_batch_job(ctx, engine::check_runner_loaded(engine::app_state(app)), args.text("jobId"),
                                         args.records<BatchItem>("items"), args.flag("saveDb")));
}

Result<Json> handle_batch_resume(command::Call& call) {
  command::AppContext& app = call.app();
  StartContext ctx = start_context(app);
  // Only the id comes from the call; the items and their done marks are read back from the job
  // file.
  return hand_over(call, resume_batch_job(ctx, engine::check_runner_loaded(engine::app_state(app)), call.args().text("jobId")));
}

Result<Json> handle_export_jsonl(command::Call& call) { return export_results(call, export_jsonl); }
Result<Json> handle_export_csv(command::Call& call) { return export_results(call, export_csv); }

}  // namespace velmora::batch
