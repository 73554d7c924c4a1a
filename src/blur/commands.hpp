#pragma once
// Handlers of the mosaic commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::blur {

Result<json::Json> handle_blur_video_stop(app::Call& call);

}  // namespace velmora::blur
