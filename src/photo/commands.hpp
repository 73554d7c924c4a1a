#pragma once
// Handlers of the photo commands (the command table maps names to them, and its rules read their
// argument records with the readers of photo/preset.hpp).
#include "photo/preset.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::photo {

Result<json::Json> handle_photo_default_out(command::Call& call);
Result<json::Json> handle_photo_presets(command::Call& call);
Result<json::Json> handle_photo_preview(command::Call& call);
Result<json::Json> handle_photo_run(command::Call& call);
Result<json::Json> handle_photo_stop(command::Call& call);

}  // namespace velmora::photo
