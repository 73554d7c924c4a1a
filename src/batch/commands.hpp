#pragma once
// Handlers of the result exports (the command table maps names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::batch {

// The `results` argument's reader: nullopt when the record reads, else the fault.
std::optional<std::string> check_process_result(const json::Json& value);

Result<json::Json> handle_export_jsonl(app::Call& call);
Result<json::Json> handle_export_csv(app::Call& call);

}  // namespace velmora::batch
