#include "ledger/tax_invoice_import.hpp"

#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "einvoice/einvoice.hpp"
#include "evidence/evidence.hpp"
#include "extract/extract.hpp"
#include "ledger/ledger.hpp"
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
    return std::vector<ExtractedFields>{std::move(*fields)};
  }
  if (ext == "xlsx") return einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXlsx);
  if (ext == "xls") return einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXls);
  return fail(std::string(kWrongExtension));
}

class ImportRun {
 public:
  ImportRun(const TaxInvoiceImportEnv& env, fs::path storage, std::string our_biz_no,
            std::set<std::string> known)
      : env_(env), storage_(std::move(storage)), ours_(text::digits_only(our_biz_no)), known_(std::move(known)) {}

  // Finishes and saves the invoices of one file in reading order; fails only for the whole run.
  Result<void> finish_file(const std::string& path, std::vector<ExtractedFields> invoices, bool workbook) {
    std::optional<std::string> workbook_copy;  // the workbook is filed once, by its first saved invoice
    const std::string file_name = naming::file_name_or_unknown(path);
    for (ExtractedFields& f : invoices) {
      if (!f.approval_no.empty() && !known_.insert(f.approval_no).second) {
        ++summary_.skipped;
        continue;
      }
      f.direction = direction_of(f);
      extract::finalize_fields(f, env_.clock);
      if (workbook && workbook_copy) {
        f.evidence_path = *workbook_copy;
      } else {
        const std::optional<std::string> stem =
            workbook ? std::nullopt
                     : std::optional(evidence::evidence_stem(f.doc_date, f.vendor, f.total_amount, env_.clock));
        auto filed = evidence::file_evidence(storage_, path, f.doc_date, stem, env_.clock);
        if (filed) {
          f.evidence_path = filed->string();
          if (workbook) workbook_copy = f.evidence_path;
        } else {
          f.warnings.push_back(fmt::format("증빙 보관 실패: {}", filed.error()));
        }
      }
      if (f.direction == "매출") ++summary_.sales;
      if (f.direction == "매입") ++summary_.purchases;
      LedgerRecord record;
      record.file_name = file_name;
      record.fields = std::move(f);
      auto guard = db::lock_history(env_.history);
      if (!guard) return std::move(guard).take_error();
      auto saved = save_record(guard->db(), record, env_.clock);
      if (!saved) return std::move(saved).take_error();
      ++summary_.inserted;
    }
    return ok();
  }

  void add_failure(const std::string& path, const std::string& reason) {
    summary_.failed.push_back(fmt::format("{} — {}", naming::file_name_or_unknown(path), reason));
  }

  TaxInvoiceImportSummary take_summary() { return std::move(summary_); }

 private:
  std::string direction_of(const ExtractedFields& f) const {
    if (ours_.size() != 10) return {};
    if (text::digits_only(f.biz_no) == ours_) return "매출";
    if (text::digits_only(f.buyer_biz_no) == ours_) return "매입";
    return {};
  }

  const TaxInvoiceImportEnv& env_;
  fs::path storage_;
  std::string ours_;
  std::set<std::string> known_;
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
  const std::lock_guard run(env.run_lock);
  const std::string our_biz_no = env.our_biz_no();
  auto storage = env.storage_root();
  if (!storage) return std::move(storage).take_error();
  std::set<std::string> known;
  {
    auto guard = db::lock_history(env.history);
    if (!guard) return std::move(guard).take_error();
    auto records = list_records(guard->db());
    if (!records) return std::move(records).take_error();
    for (const LedgerRecord& r : *records) {
      if (!r.fields.approval_no.empty()) known.insert(r.fields.approval_no);
    }
  }
  ImportRun run_state(env, std::move(*storage), our_biz_no, std::move(known));
  for (const std::string& path : paths) {
    auto invoices = read_invoices(path);
    if (!invoices) {
      run_state.add_failure(path, invoices.error());
      continue;
    }
    const bool workbook = files::lowercase_extension(path) != "xml";
    if (auto done = run_state.finish_file(path, std::move(*invoices), workbook); !done) return std::move(done).take_error();
  }
  TaxInvoiceImportSummary summary = run_state.take_summary();
  logging::log_line("INFO", logging::format_capped("{}: 새로 {}건 (매입 {} · 매출 {}), 이미 있음 {}건, 실패 {}개", kTaxInvoiceImportLabel,
                                        summary.inserted, summary.purchases, summary.sales, summary.skipped,
                                        summary.failed.size()));
  return summary;
}

}  // namespace velmora::ledger
