#pragma once
// Handlers of the picture and PDF masking commands (the command table maps names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::mask {

Result<json::Json> handle_mask_scan(app::Call& call);
Result<json::Json> handle_mask_save(app::Call& call);
Result<json::Json> handle_pii_scan_folder(app::Call& call);

// The `doc` argument's reader: nullopt when it reads as a MaskDoc, else the fault.
std::optional<std::string> check_mask_doc(const json::Json& v);

}  // namespace velmora::mask
