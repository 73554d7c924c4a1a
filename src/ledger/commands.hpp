#pragma once
// Handlers of the ledger, history-list and vCard commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::ledger {

Result<json::Json> handle_ledger_list(app::Call& call);
Result<json::Json> handle_ledger_save(app::Call& call);
Result<json::Json> handle_ledger_delete(app::Call& call);

}  // namespace velmora::ledger
