#pragma once
// Handlers of the phone inbox commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::phone {

Result<json::Json> handle_phone_start(command::Call& call);
Result<json::Json> handle_phone_stop(command::Call& call);

}  // namespace velmora::phone
