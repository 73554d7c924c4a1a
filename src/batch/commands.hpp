#pragma once
// Handlers of the batch commands and of the result exports (the command table maps names to them,
// and its rules read their argument records with the readers of batch.hpp and export.hpp).
#include "batch/batch.hpp"
#include "batch/export.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::batch {

Result<json::Json> handle_batch_plan(app::Call& call);
Result<json::Json> handle_batch_cancel(app::Call& call);
Result<json::Json> handle_batch_pending(app::Call& call);
Result<json::Json> handle_batch_discard(app::Call& call);
Result<json::Json> handle_batch_start(app::Call& call);
Result<json::Json> handle_batch_resume(app::Call& call);

Result<json::Json> handle_export_jsonl(app::Call& call);
Result<json::Json> handle_export_csv(app::Call& call);

}  // namespace velmora::batch
