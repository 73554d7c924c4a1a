#include "recognize/commands.hpp"

#include <utility>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "recognize/recognize.hpp"

namespace velmora::recognize {

// Both take the loaded model once; loading another one meanwhile leaves this command's model alive.
Result<json::Json> handle_process_document(app::Call& call) {
  auto& app = call.app();
  auto model = app::check_runner_loaded(app.state);
  if (!model) return std::move(model).take_error();
  return process_document_reply(**model, call.args().text("filePath"), app.clock);
}

Result<json::Json> handle_process_batch(app::Call& call) {
  auto& app = call.app();
  auto model = app::check_runner_loaded(app.state);
  if (!model) return std::move(model).take_error();
  return process_batch_reply(**model, call.args().text_list("filePaths"), app.clock);
}

}  // namespace velmora::recognize
