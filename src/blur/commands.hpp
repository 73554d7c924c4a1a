#pragma once
// Handlers of the mosaic commands (the command table maps names to them, and its rules read their
// argument records with the readers of blur/blur.hpp).
#include "blur/blur.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::blur {

Result<json::Json> handle_blur_scan(app::Call& call);
Result<json::Json> handle_blur_save(app::Call& call);
Result<json::Json> handle_blur_video_start(app::Call& call);
Result<json::Json> handle_blur_video_stop(app::Call& call);

}  // namespace velmora::blur
