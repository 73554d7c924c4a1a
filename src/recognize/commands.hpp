#pragma once
// Handlers of the recognition commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::recognize {

Result<json::Json> handle_process_document(command::Call& call);
Result<json::Json> handle_process_batch(command::Call& call);

}  // namespace velmora::recognize
