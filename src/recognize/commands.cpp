#include "recognize/commands.hpp"

#include <utility>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "engine/engine_state.hpp"
#include "recognize/recognize.hpp"

namespace velmora::recognize {

// Both take the loaded model once; loading another one meanwhile leaves this command's model alive.
Result<json::Json> handle_process_document(command::Call& call) {
  auto& app = call.app();
  auto model = engine::check_runner_loaded(engine::app_state(app));
  if (!model) return std::move(model).take_error();
  return process_document_reply(**model, call.args().text("filePath"), app.clock);
}

Result<json::Json> handle_process_batch(command::Call& call) {
  auto& app = call.app();
  auto model = engine::check_runner_loaded(engine::app_state(app));
  if (!model) return std::move(model).take_error();
  return process_batch_reply(**model, call.args().text_list("filePaths"), app.clock);
}

}  // namespace velmora::recognize
