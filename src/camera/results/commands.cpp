/*
 * Command handlers that read a call's named arguments and pass them, with the storage root and the
 * app clock's time where needed, to the results store. Errors are handed back as they are; a save
 * replies with a JSON object, the other two with a path string.
 */
#include "camera/commands.hpp"

#include <filesystem>

#include "camera/results/results_store.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/settings.hpp"

namespace velmora::camera {

using json::Json;

namespace {

Result<Json> path_reply(Result<std::filesystem::path> path) {
  if (!path) return std::move(path).take_error();
  return Json(path->string());
}

}  // namespace

Result<Json> handle_results_save(command::Call& call) {
  const command::Args& args = call.args();
  // The storage root goes in as an unchecked Result; the store returns its error.
  auto saved = results_save(command::storage_root(call.app().paths), args.text("kind"), args.text("name"),
                            args.text("png"), args.json("meta"), call.app().clock.now());
  if (!saved) return std::move(saved).take_error();
  return saved->to_json();
}

Result<Json> handle_results_log_counts(command::Call& call) {
  const command::Args& args = call.args();
  return path_reply(results_log_counts(command::storage_root(call.app().paths), args.text("kind"), args.text("source"),
                                       args.records<CountRow>("counts"), call.app().clock.now()));
}

Result<Json> handle_results_dir(command::Call& call) {
  return path_reply(results_dir(command::storage_root(call.app().paths), call.args().text("kind")));
}

}  // namespace velmora::camera
