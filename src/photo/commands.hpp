#pragma once
// Handlers of the photo commands and the checks of their argument records (the command table maps
// names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::photo {

Result<json::Json> handle_photo_default_out(app::Call& call);
Result<json::Json> handle_photo_presets(app::Call& call);
Result<json::Json> handle_photo_preview(app::Call& call);
Result<json::Json> handle_photo_run(app::Call& call);
Result<json::Json> handle_photo_stop(app::Call& call);

// The `Preset` and `PhotoOptions` readers as argument checks: the first fault, or nullopt.
std::optional<std::string> check_preset(const json::Json& v);
std::optional<std::string> check_photo_options(const json::Json& v);

}  // namespace velmora::photo
