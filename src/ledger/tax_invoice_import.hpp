#pragma once
// The e-tax-invoice import: XML documents and list workbooks turned into new ledger records with
// their direction, each entered through `enter` (the checks, the duplicate test, one evidence copy
// per file and the save).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::ledger {

struct TaxInvoiceImportSummary {
  std::uint64_t inserted = 0;
  std::uint64_t skipped = 0;
  std::uint64_t sales = 0;
  std::uint64_t purchases = 0;
  std::vector<std::string> failed;  // "{file name} — {reason}", in the order of the paths
};

// Keys in declaration order.
json::Json tax_invoice_import_summary_to_json(const TaxInvoiceImportSummary& summary);

// What a run reads of the application. The two readers are called afresh at the start of every run.
struct TaxInvoiceImportEnv {
  std::function<std::string()> our_biz_no;
  std::function<Result<std::filesystem::path>()> storage_root;
  db::HistorySlot& history;
  // Held for the whole run by every caller (the command and the folder watch), so each run starts
  // from a ledger that holds what the previous one saved.
  std::mutex& run_lock;
  const timeutil::Clock& clock;
};

inline constexpr std::string_view kTaxInvoiceImportLabel = "세금계산서 가져오기";

// Reads the paths in order (by extension: "xml", "xlsx" or "xls"), saves every invoice whose
// approval number the ledger does not hold yet and logs the INFO summary line. Fails, saving
// nothing more, when the storage folder cannot be resolved, no database is open, or the ledger
// cannot be listed or written; what was saved before stays.
Result<TaxInvoiceImportSummary> import_tax_invoices(const TaxInvoiceImportEnv& env,
                                                    std::span<const std::string> paths);

}  // namespace velmora::ledger
