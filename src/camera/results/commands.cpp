#include "camera/commands.hpp"

#include <filesystem>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "camera/results/results_store.hpp"

namespace velmora::camera {

using json::Json;

namespace {

Result<Json> path_reply(Result<std::filesystem::path> path) {
  if (!path) return std::move(path).take_error();
  return Json(path->string());
}

}  // namespace

Result<Json> handle_results_save(app::Call& call) {
  const app::Args& args = call.args();
  auto saved = results_save(app::storage_root(call.app().paths), args.text("kind"), args.text("name"),
                            args.text("png"), args.json("meta"), call.app().clock.now());
  if (!saved) return std::move(saved).take_error();
  return saved->to_json();
}

Result<Json> handle_results_log_counts(app::Call& call) {
  const app::Args& args = call.args();
  return path_reply(results_log_counts(app::storage_root(call.app().paths), args.text("kind"), args.text("source"),
                                       args.records<CountRow>("counts"), call.app().clock.now()));
}

Result<Json> handle_results_dir(app::Call& call) {
  return path_reply(results_dir(app::storage_root(call.app().paths), call.args().text("kind")));
}

}  // namespace velmora::camera
