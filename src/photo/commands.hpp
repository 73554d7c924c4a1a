#pragma once
// Handlers of the photo commands (the command table maps names to them, and its rules read their
// argument records with the readers of photo/preset.hpp).
#include "photo/preset.hpp"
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

}  // namespace velmora::photo
