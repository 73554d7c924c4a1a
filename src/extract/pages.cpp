#include "extract/pages.hpp"

#include <algorithm>
#include <string_view>

#include "extract/checks.hpp"
#include "extract/fields.hpp"

namespace velmora::extract {

namespace {

using records::ExtractedFields;

constexpr std::string_view kTotalKey = "total_amount";

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool has_header(const ExtractedFields& page, std::string_view kind_so_far) {
  const bool own_kind = !page.doc_type.empty() && page.doc_type != records::doc_type::kOther && page.doc_type != kind_so_far;
  return !page.vendor.empty() || !page.biz_no.empty() || !page.doc_date.empty() || own_kind;
}

void fill_if_empty(std::string& into, const std::string& from) {
  if (into.empty()) into = from;
}

// `next` read as the continuation of `doc`: its items after the others, its printed amounts as the
// document's when it closes it, and the texts the document still lacks.
void append_page(ExtractedFields& doc, const ExtractedFields& next) {
  doc.items.insert(doc.items.end(), next.items.begin(), next.items.end());
  if (next.total_amount) {
    doc.total_amount = next.total_amount;
    if (next.supply_amount) doc.supply_amount = next.supply_amount;
    if (next.vat_amount) doc.vat_amount = next.vat_amount;
  } else {
    if (!doc.supply_amount) doc.supply_amount = next.supply_amount;
    if (!doc.vat_amount) doc.vat_amount = next.vat_amount;
  }
  for (const std::string& key : next.low_confidence) {
    if (!contains(doc.low_confidence, key)) doc.low_confidence.push_back(key);
  }
  fill_if_empty(doc.payment_method, next.payment_method);
  fill_if_empty(doc.approval_no, next.approval_no);
  fill_if_empty(doc.buyer_name, next.buyer_name);
  fill_if_empty(doc.buyer_biz_no, next.buyer_biz_no);
  fill_if_empty(doc.card_company, next.card_company);
  fill_if_empty(doc.card_no, next.card_no);
  fill_if_empty(doc.card_approval, next.card_approval);
  fill_if_empty(doc.installment, next.installment);
  fill_if_empty(doc.quality, next.quality);
}

}  // namespace

bool total_from_items(const ExtractedFields& fields) {
  return fields.total_amount && !(fields.supply_amount && fields.vat_amount) &&
         contains(fields.warnings, kFallbackWarning);
}

std::vector<PageRun> join_document_pages(std::vector<ExtractedFields> pages, const timeutil::Clock& clock) {
  std::vector<PageRun> runs;
  if (pages.size() == 1) {
    runs.push_back({0, 0, std::move(pages.front())});
    return runs;
  }
  std::vector<bool> checked_again;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ExtractedFields& page = pages[i];
    bool changed = false;
    if (total_from_items(page)) {
      page.total_amount.reset();
      std::erase(page.low_confidence, std::string(kTotalKey));
      changed = true;
    }
    if (!runs.empty() && !runs.back().fields.total_amount && !page.items.empty() &&
        !has_header(page, runs.back().fields.doc_type)) {
      append_page(runs.back().fields, page);
      runs.back().last = i;
      checked_again.back() = true;
      continue;
    }
    runs.push_back({i, i, std::move(page)});
    checked_again.push_back(changed);
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (checked_again[r]) finalize_fields(runs[r].fields, clock);
  }
  return runs;
}

}  // namespace velmora::extract
