#pragma once
// Handlers of the phone inbox commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::phone {

Result<json::Json> handle_phone_start(app::Call& call);
Result<json::Json> handle_phone_stop(app::Call& call);

}  // namespace velmora::phone
