/*
 * Answers the photo commands by passing their arguments, with the models and flags gathered by
 * photo_models, to the preview and run code. A run works in two stages: it is registered as a job
 * and prepared first, so a request that cannot be prepared fails in the reply, and its work starts
 * after the reply. A stop finds that job by the same id in PhotoState's jobs.
 */
#include "photo/commands.hpp"

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "photo/photo_run.hpp"
#include "photo/photo_state.hpp"
#include "photo/preset.hpp"

namespace velmora::photo {

using json::Json;

namespace {

// The two flags are read once here, so later changes to them do not reach the values passed on.
// The preview cache goes along as a pointer into PhotoState, which must outlive its use.
PhotoModels photo_models(command::AppContext& app) {
  PhotoState& state = app.features.get<PhotoState>();
  return PhotoModels{state.detector, state.cutout, engine::app_state(app).registry.models_dir,
                     engine::app_state(app).cpu_only_flag.load(), engine::app_state(app).fine_detection.load(), &state.preview_cache};
}

}  // namespace

Result<Json> handle_photo_default_out(command::Call& call) {
  return command::reply_result(photo_default_out(command::storage_root(call.app().paths)));
}

Result<Json> handle_photo_presets(command::Call&) { return photo_presets(); }

Result<Json> handle_photo_preview(command::Call& call) {
  const command::Args& args = call.args();
  return photo_preview(std::filesystem::path(args.text("path")), args.record<Preset>("preset"),
                       args.record<PhotoOptions>("options"), photo_models(call.app()));
}

Result<Json> handle_photo_run(command::Call& call) {
  const command::Args& args = call.args();
  PhotoRunRequest request{args.text("id"), args.text_list("paths"), args.records<Preset>("presets"),
                          args.record<PhotoOptions>("options"), args.text_or_null("out")};
  command::AppContext& app = call.app();
  // Added before the preparation, which takes the job's stop flag, and before `request` is moved
  // away, as its id is read here.
  jobs::PendingJob job = app.features.get<PhotoState>().jobs.add(request.id);
  auto run = prepare_photo_run(std::move(request), photo_models(app), command::storage_root(app.paths),
                               job.stop_flag(), app.events);
  if (!run) return std::move(run).take_error();
  call.start_after_reply(std::move(job), "photo run", std::move(run->work));
  return Json(std::move(run->out_dir));
}

Result<Json> handle_photo_stop(command::Call& call) {
  return Json(call.app().features.get<PhotoState>().jobs.stop(call.args().text("id")));
}

}  // namespace velmora::photo
