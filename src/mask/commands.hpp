#pragma once
// Handlers of the picture and PDF masking commands (the command table maps names to them, and its
// rules read their argument records with the readers of mask/mask.hpp and pii/pii.hpp).
#include "mask/mask.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::mask {

Result<json::Json> handle_mask_scan(command::Call& call);
Result<json::Json> handle_mask_save(command::Call& call);
Result<json::Json> handle_pii_scan_folder(command::Call& call);

}  // namespace velmora::mask
