#pragma once
// Handlers of the AI-ready commands (the command table maps names to them).
#include <filesystem>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::ready {

Result<json::Json> handle_ready_default_out(command::Call& call);
Result<json::Json> handle_ready_list(command::Call& call);
Result<json::Json> handle_ready_preview(command::Call& call);
Result<json::Json> handle_ready_run(command::Call& call);
Result<json::Json> handle_ready_stop(command::Call& call);

// At start: the job folders of runs that died in the default output folder (remove_dead_job_folders).
void remove_dead_ready_jobs(const Result<std::filesystem::path>& storage_root);

}  // namespace velmora::ready
