#pragma once
// Handlers of the batch commands and of the result exports (the command table maps names to them,
// and its rules read their argument records with the readers of batch.hpp and export.hpp).
#include "batch/batch.hpp"
#include "batch/export.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::batch {

Result<json::Json> handle_batch_plan(command::Call& call);
Result<json::Json> handle_batch_cancel(command::Call& call);
Result<json::Json> handle_batch_pending(command::Call& call);
Result<json::Json> handle_batch_discard(command::Call& call);
Result<json::Json> handle_batch_start(command::Call& call);
Result<json::Json> handle_batch_resume(command::Call& call);

Result<json::Json> handle_export_jsonl(command::Call& call);
Result<json::Json> handle_export_csv(command::Call& call);

}  // namespace velmora::batch
