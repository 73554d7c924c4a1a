#pragma once
// Handlers of the word-processor document masking commands (the command table maps names to them,
// and its rules read the `spans` with read_doc_span).
#include "mask_doc/doc_mask.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::mask_doc {

Result<json::Json> handle_mask_doc_scan(command::Call& call);
Result<json::Json> handle_mask_doc_save(command::Call& call);

}  // namespace velmora::mask_doc
