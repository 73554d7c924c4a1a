#pragma once
// Handlers of the ledger, history-list, vCard and e-tax-invoice import commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::ledger {

Result<json::Json> handle_ledger_list(app::Call& call);
// How many rows the listing skips as damaged: the page says so beside the list.
Result<json::Json> handle_ledger_damaged_count(app::Call& call);
Result<json::Json> handle_ledger_save(app::Call& call);
Result<json::Json> handle_ledger_delete(app::Call& call);
Result<json::Json> handle_search_documents_db(app::Call& call);
Result<json::Json> handle_get_document_db(app::Call& call);
Result<json::Json> handle_delete_document_db(app::Call& call);
Result<json::Json> handle_cards_export_vcf(app::Call& call);
Result<json::Json> handle_ledger_export_xlsx(app::Call& call);
Result<json::Json> handle_ledger_import_xlsx(app::Call& call);
Result<json::Json> handle_ledger_export_html(app::Call& call);
Result<json::Json> handle_ledger_publish(app::Call& call);
Result<json::Json> handle_einvoice_import(app::Call& call);

Result<json::Json> handle_watch_start(app::Call& call);
Result<json::Json> handle_watch_stop(app::Call& call);
Result<json::Json> handle_watch_status(app::Call& call);

}  // namespace velmora::ledger
