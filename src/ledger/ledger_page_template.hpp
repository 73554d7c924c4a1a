#pragma once
// The ledger page template (ledger_page.html beside this file), built into the program.
#include <string_view>

namespace velmora::ledger::detail {

std::string_view ledger_page_template();

}  // namespace velmora::ledger::detail
