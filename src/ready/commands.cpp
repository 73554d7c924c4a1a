/*
 * Answers the commands of the AI-ready conversion: each handler reads its arguments from the call,
 * hands them to the listing, preview or run code, and returns JSON or the error it was given. A
 * run and its stop meet in ReadyState, which holds the registry of jobs and the ids of runs that
 * were started. The run handler registers the job first, because starting needs its stop flag, and
 * leaves the work to begin after the reply, which carries the job folder.
 */
#include "ready/commands.hpp"

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/settings.hpp"
#include "pdf/pdf.hpp"
#include "pii/pii_state.hpp"
#include "ready/preview.hpp"
#include "ready/ready_state.hpp"
#include "ready/run.hpp"
#include "util/folder.hpp"
#include "util/text.hpp"

namespace velmora::ready {

using json::Json;

namespace {

ConvertEnv convert_env(command::AppContext& app) {
  // No engine slot: pictures and scanned pages are left to the masking edition.
  return ConvertEnv{app.features.get<pii::PiiState>().ner, engine::ModelsDir::fixed(app.models_dir), app.clock,
                    [pdf = pdf::pdf_env(app)](const std::filesystem::path& path) {
                      // The PDF environment is made once and kept in the closure, so every file
                      // read through this one uses the same.
                      return read::read_document_text(path, read::ReadEnv{pdf, std::nullopt});
                    }};
}

}  // namespace

Result<Json> handle_ready_default_out(command::Call& call) {
  auto dir = default_ready_out_dir(command::storage_root(call.app().paths));
  if (!dir) return std::move(dir).take_error();
  return Json(text::to_valid_utf8(dir->string()));
}

Result<Json> handle_ready_list(command::Call& call) {
  // Without a default output folder there is no list: the error goes back before any path is
  // looked at.
  auto dir = default_ready_out_dir(command::storage_root(call.app().paths));
  if (!dir) return std::move(dir).take_error();
  Json list = Json::array();
  for (const auto& item : collect_ready_inputs(call.args().text_list("paths"), *dir)) {
    if (item.link) continue;  // not converted: the run lists it as passed over
    // A pair, not an object: the full path first, then the relative name.
    list.push_back(Json::array({text::to_valid_utf8(item.path.string()), item.rel}));
  }
  return list;
}

Result<Json> handle_ready_preview(command::Call& call) {
  auto options = read_ready_options(&call.args().json("options"));
  if (!options) return std::move(options).take_error();
  return ready_preview(std::filesystem::path(call.args().text("path")), *options, convert_env(call.app()));
}

Result<Json> handle_ready_run(command::Call& call) {
  auto options = read_ready_options(&call.args().json("options"));
  if (!options) return std::move(options).take_error();
  command::AppContext& app = call.app();
  ReadyRunRequest request{call.args().text("id"), call.args().text_list("paths"), *options,
                          call.args().text_or_null("out")};
  ReadyState& state = app.features.get<ReadyState>();
  jobs::PendingJob job = state.jobs.add(request.id);
  auto run = start_ready_job(std::move(request), command::storage_root(app.paths), job.stop_flag(), convert_env(app),
                             app.events);
  if (!run) return std::move(run).take_error();
  // The request was moved into the job above, so the id is read from the arguments again. It is
  // remembered only once the run has started; a failed start returns before this.
  state.remember(call.args().text("id"));
  call.start_after_reply(std::move(job), "ready run", std::move(run->work));
  return Json(std::move(run->job_dir));
}

Result<Json> handle_ready_stop(command::Call& call) {
  ReadyState& state = call.app().features.get<ReadyState>();
  const std::string id = call.args().text("id");
  // A run that has ended is no longer in the registry, yet its id is still a run's.
  const bool running = state.jobs.stop(id);
  return Json(running || state.known(id));
}

void remove_dead_ready_jobs(const Result<std::filesystem::path>& storage_root) {
  // Nothing is reported from here: without a storage root or an output folder the clean-up simply
  // ends.
  if (!storage_root) return;
  // Entered as a run enters it, never through a link; nothing is made.
  auto storage = files::Folder::open(*storage_root, false);
  if (!storage) return;
  if (auto out = storage->below(std::string(kReadyOutFolder), false)) remove_dead_job_folders(*out);
}

}  // namespace velmora::ready
