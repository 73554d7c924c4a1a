/*
 * Imports electronic tax invoices from XML files and Excel lists into the ledger.
 * import_tax_invoices holds the run lock throughout, reads the known approval numbers once, then
 * turns each file into invoices and has ImportRun enter them one by one. A file that can't be read
 * is noted in the summary and the run goes on, whereas a failure to lock the history or enter an
 * invoice ends it. ImportRun gathers the counts that are returned and logged at the end.
 */
#include "ledger/tax_invoice_import.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "einvoice/einvoice.hpp"
#include "ledger/ledger.hpp"
#include "util/crypto.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::ledger {

namespace fs = std::filesystem;
using records::ExtractedFields;

namespace {

constexpr std::string_view kWrongExtension = "XML 또는 홈택스 엑셀(.xlsx·.xls)만 가져옵니다";

// The invoices of one file, or the reason it gave none.
Result<std::vector<ExtractedFields>> read_invoices(const std::string& path) {
  const std::string ext = files::lowercase_extension(path);
  if (ext == "xml") {
    auto doc = einvoice::read_tax_invoice_xml(path);
    if (!doc) return std::move(doc).take_error();
    auto fields = einvoice::tax_invoice_fields(*doc);
    if (!fields) return std::move(fields).take_error();
    // An XML file holds one invoice, while the Excel lists below can give many; the vector lets
    // the caller treat both alike.
    return std::vector<ExtractedFields>{std::move(*fields)};
  }
  if (ext == "xlsx") return einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXlsx);
  if (ext == "xls") return einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXls);
  return fail(std::string(kWrongExtension));
}

// entry_env_ holds the address of known_, so known_ must be declared before it and an object of
// this class must not be copied or moved. env_ is a reference, and the caller's environment has to
// outlive the run.
class ImportRun {
 public:
  ImportRun(const TaxInvoiceImportEnv& env, fs::path storage, const std::string& our_biz_no, ApprovalIndex known)
      : env_(env), ours_(text::digits_only(our_biz_no)), known_(std::move(known)),
        entry_env_{std::move(storage), env.clock, &known_} {}

  // Enters the invoices of one file in reading order; fails only for the whole run.
  Result<void> enter_file(const std::string& path, std::vector<ExtractedFields> invoices, SourceKind kind) {
    // Built once per file, so the file is hashed once however many invoices it holds.
    const EntrySource source{path, crypto::file_sha256(path), 0, 0, kind};
    const std::string file_name = naming::file_name_or_unknown(path);
    for (ExtractedFields& f : invoices) {
      LedgerRecord record;
      record.file_name = file_name;
      record.fields = std::move(f);
      record.fields.direction = direction_of(record.fields);
      // The history lock is taken anew for each invoice and released at the end of each pass, so a
      // long list doesn't hold it from start to finish.
      auto guard = db::lock_history(env_.history);
      if (!guard) return std::move(guard).take_error();
      auto entry = enter(guard->db(), entry_env_, std::move(record), source);
      if (!entry) return std::move(entry).take_error();
      if (entry->outcome == EntryOutcome::kDuplicate) {
        ++summary_.skipped;
        continue;
      }
      // Read from the returned entry, because `record` was moved into enter.
      const std::string& direction = entry->record.fields.direction;
      if (direction == "매출") ++summary_.sales;
      if (direction == "매입") ++summary_.purchases;
      // An invoice that is neither sale nor purchase counts only here, so inserted can exceed
      // sales plus purchases.
      ++summary_.inserted;
    }
    return ok();
  }

  void add_failure(const std::string& path, const std::string& reason) {
    summary_.failed.push_back(fmt::format("{} — {}", naming::file_name_or_unknown(path), reason));
  }

  // Moves the summary out, so it must be the last call on the run.
  TaxInvoiceImportSummary take_summary() { return std::move(summary_); }

 private:
  // Compares digits only, so "123-45-67890" equals "1234567890". Unless our own number has 10
  // digits, no direction is given. The seller is tested first, so an invoice with our number on
  // both sides counts as a sale.
  std::string direction_of(const ExtractedFields& f) const {
    if (ours_.size() != 10) return {};
    if (text::digits_only(f.biz_no) == ours_) return "매출";
    if (text::digits_only(f.buyer_biz_no) == ours_) return "매입";
    return {};
  }

  const TaxInvoiceImportEnv& env_;
  std::string ours_;
  ApprovalIndex known_;
  const EntryEnv entry_env_;
  TaxInvoiceImportSummary summary_;
};

}  // namespace

json::Json tax_invoice_import_summary_to_json(const TaxInvoiceImportSummary& summary) {
  json::Json out = json::Json::object();
  out["inserted"] = summary.inserted;
  out["skipped"] = summary.skipped;
  out["sales"] = summary.sales;
  out["purchases"] = summary.purchases;
  out["failed"] = summary.failed;
  return out;
}

Result<TaxInvoiceImportSummary> import_tax_invoices(const TaxInvoiceImportEnv& env,
                                                    std::span<const std::string> paths) {
  // Taken before anything is read, so a second import waits and then builds its index with the
  // first one's invoices in the ledger.
  const std::lock_guard run(env.run_lock);
  const std::string our_biz_no = env.our_biz_no();
  auto storage = env.storage_root();
  if (!storage) return std::move(storage).take_error();
  // The ledger is read once a run: the duplicate test is then a lookup, and each saved invoice joins it.
  ApprovalIndex known;
  {
    // This lock ends with the block, before enter_file takes it again for each invoice.
    auto guard = db::lock_history(env.history);
    if (!guard) return std::move(guard).take_error();
    auto index = approval_index(guard->db());
    if (!index) return std::move(index).take_error();
    known = std::move(*index);
  }
  ImportRun run_state(env, std::move(*storage), our_biz_no, std::move(known));
  for (const std::string& path : paths) {
    auto invoices = read_invoices(path);
    if (!invoices) {
      run_state.add_failure(path, invoices.error());
      continue;
    }
    const SourceKind kind = files::lowercase_extension(path) == "xml" ? SourceKind::kInvoice : SourceKind::kInvoiceList;
    if (auto done = run_state.enter_file(path, std::move(*invoices), kind); !done) return std::move(done).take_error();
  }
  TaxInvoiceImportSummary summary = run_state.take_summary();
  logging::log_line("INFO", logging::format_capped("{}: 새로 {}건 (매입 {} · 매출 {}), 이미 있음 {}건, 실패 {}개", kTaxInvoiceImportLabel,
                                        summary.inserted, summary.purchases, summary.sales, summary.skipped,
                                        summary.failed.size()));
  return summary;
}

}  // namespace velmora::ledger
