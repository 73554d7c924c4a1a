#pragma once
// Handlers of the mosaic commands (the command table maps names to them).
#include <optional>
#include <string>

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

// The argument check of a `Photo` record.
std::optional<std::string> check_photo(const json::Json& v);
// The argument check of `BlurOptions`.
std::optional<std::string> check_blur_options(const json::Json& v);

}  // namespace velmora::blur
