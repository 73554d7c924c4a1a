/*
 * Turns command calls into engine calls and their results into JSON. Handlers that need
 * application state fetch the shared AppState and pass on just the parts the engine function
 * takes, so loading, automatic preparation and unloading all act on the same engine object. Where
 * a step can fail, its error is moved out and returned before the value is read.
 */
#include "engine/commands.hpp"

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "db/db.hpp"
#include "engine/benchmark.hpp"
#include "engine/model_loader.hpp"
#include "engine/model_summary.hpp"
#include "engine/user_model.hpp"

namespace velmora::engine {

using json::Json;

AppState& app_state(command::AppContext& app) { return app.features.get<AppState>(); }

Result<Json> handle_list_models(command::Call& call) { return list_models(app_state(call.app()).registry); }

Result<Json> handle_refresh_models(command::Call& call) { return refresh_models(app_state(call.app()).registry); }

Result<Json> handle_load_model(command::Call& call) {
  AppState& state = app_state(call.app());
  auto info = load_model_by_id(state.registry, state.engine, state.cpu_only_flag, call.args().text("modelId"));
  if (!info) return std::move(info).take_error();
  return model_info_value(*info);
}

Result<Json> handle_auto_prepare(command::Call& call) {
  AppState& state = app_state(call.app());
  // The history database is handed over as a callback, so it is opened only if auto_prepare calls
  // it. The lambda captures call by reference and must not be kept beyond this handler.
  const PrepareStatus status = auto_prepare(state.registry, state.engine, state.cpu_only_flag,
                                            [&call] { return db::open_db_path(call.app().features.get<db::HistorySlot>()); });
  return to_json(status);
}

Result<Json> handle_unload_model(command::Call& call) {
  unload_model(app_state(call.app()).engine);
  return Json(nullptr);
}

Result<Json> handle_analyze_model(command::Call& call) {
  auto summary = inspect_model_file(call.args().text("modelPath"));
  if (!summary) return std::move(summary).take_error();
  return to_json(*summary);
}

Result<Json> handle_register_user_model(command::Call& call) {
  const command::Args& args = call.args();
  // Checked before the request is filled, so a rejected category returns without reaching the
  // registry.
  auto category = user_model_category(args.text("category"));
  if (!category) return std::move(category).take_error();
  UserModelRequest request;
  request.model_path = args.text("modelPath");
  request.category = *category;
  request.model_id = args.text_or_null("modelId");
  request.width = args.small_count_or_null("width");
  request.height = args.small_count_or_null("height");
  request.channels = args.small_count_or_null("channels");
  auto info = register_user_model(app_state(call.app()).registry, request);
  if (!info) return std::move(info).take_error();
  return model_info_value(*info);
}

Result<Json> handle_run_benchmark(command::Call& call) {
  AppState& state = app_state(call.app());
  // The context refers to the live fine_detection flag instead of copying it, so a change during
  // the run is visible to the benchmark.
  const BenchContext context{state.registry.models_dir, state.fine_detection};
  auto report = run_benchmark(call.args().count_or_null("runs"), context);
  if (!report) return std::move(report).take_error();
  return to_json(*report);
}

}  // namespace velmora::engine
