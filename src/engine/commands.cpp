#include "engine/commands.hpp"

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "engine/model_loader.hpp"

namespace velmora::engine {

using json::Json;

Result<Json> handle_list_models(app::Call& call) { return list_models(call.app().state.registry); }

Result<Json> handle_refresh_models(app::Call& call) { return refresh_models(call.app().state.registry); }

Result<Json> handle_load_model(app::Call& call) {
  app::AppState& state = call.app().state;
  auto info = load_model_by_id(state.registry, state.engine, state.cpu_only_flag, call.args().text("modelId"));
  if (!info) return std::move(info).take_error();
  return model_info_value(*info);
}

Result<Json> handle_auto_prepare(app::Call& call) {
  app::AppState& state = call.app().state;
  // No history database is opened by this build, so none is reported.
  const PrepareStatus status = auto_prepare(state.registry, state.engine, state.cpu_only_flag,
                                            [] { return std::optional<std::string>(); });
  return to_json(status);
}

Result<Json> handle_unload_model(app::Call& call) {
  unload_model(call.app().state.engine);
  return Json(nullptr);
}

}  // namespace velmora::engine
