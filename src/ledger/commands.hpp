#pragma once
// Handlers of the history database, the ledger, history-list, vCard and e-tax-invoice import commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::ledger {

Result<json::Json> handle_init_db(command::Call& call);
Result<json::Json> handle_save_result_to_db(command::Call& call);
Result<json::Json> handle_ledger_list(command::Call& call);
// How many rows the listing skips as damaged: the page says so beside the list.
Result<json::Json> handle_ledger_damaged_count(command::Call& call);
Result<json::Json> handle_ledger_save(command::Call& call);
Result<json::Json> handle_ledger_delete(command::Call& call);
Result<json::Json> handle_search_documents_db(command::Call& call);
Result<json::Json> handle_get_document_db(command::Call& call);
Result<json::Json> handle_delete_document_db(command::Call& call);
Result<json::Json> handle_cards_export_vcf(command::Call& call);
Result<json::Json> handle_ledger_export_xlsx(command::Call& call);
Result<json::Json> handle_ledger_import_xlsx(command::Call& call);
Result<json::Json> handle_ledger_export_html(command::Call& call);
Result<json::Json> handle_ledger_publish(command::Call& call);
Result<json::Json> handle_einvoice_import(command::Call& call);

Result<json::Json> handle_watch_start(command::Call& call);
Result<json::Json> handle_watch_stop(command::Call& call);
Result<json::Json> handle_watch_status(command::Call& call);

}  // namespace velmora::ledger
