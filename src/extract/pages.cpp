#include "extract/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/extract.hpp"
#include "extract/items.hpp"

namespace velmora::extract {

namespace {

using records::ExtractedFields;

constexpr std::string_view kTotalKey = "total_amount";

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool has_header(const ExtractedFields& page) {
  return !page.vendor.empty() || !page.biz_no.empty() || !page.doc_date.empty();
}

bool reads_nothing(const ExtractedFields& page) {
  return !has_header(page) && page.items.empty() && !page.total_amount && !page.supply_amount && !page.vat_amount;
}

// A kind not found on one of the pages (a title misread) is no other kind.
bool unknown_kind(const ExtractedFields& fields) {
  return fields.doc_type.empty() || fields.doc_type == records::doc_type::kOther;
}

bool same_kind(const ExtractedFields& doc, const ExtractedFields& page) {
  return unknown_kind(page) || unknown_kind(doc) || page.doc_type == doc.doc_type;
}

// A name compared without blanks, so a header read twice with other spacing still matches.
std::string compact(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

std::string digits(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// The page's header names the document's vendor: one of business number and name agrees, and
// neither disagrees (both read and different).
bool same_vendor(const ExtractedFields& doc, const ExtractedFields& page) {
  int agree = 0;
  const std::string doc_biz = digits(doc.biz_no);
  const std::string page_biz = digits(page.biz_no);
  if (!doc_biz.empty() && !page_biz.empty()) {
    if (doc_biz != page_biz) return false;
    ++agree;
  }
  const std::string doc_name = compact(doc.vendor);
  const std::string page_name = compact(page.vendor);
  if (!doc_name.empty() && !page_name.empty()) {
    // The business number decides when both carry one: a name misread on one page does not split it.
    if (doc_name != page_name && agree == 0) return false;
    ++agree;
  }
  return agree > 0;
}

bool same_date(const ExtractedFields& doc, const ExtractedFields& page) {
  return page.doc_date.empty() || doc.doc_date.empty() || page.doc_date == doc.doc_date;
}

bool carried_over(const records::LineItem& item) { return detail::carried_forward(item.name); }

void fill_if_empty(std::string& into, const std::string& from) {
  if (into.empty()) into = from;
}

std::optional<std::int64_t> item_sum(const ExtractedFields& fields) {
  std::int64_t sum = 0;
  for (const records::LineItem& item : fields.items) {
    if (__builtin_add_overflow(sum, item.amount.value_or(0), &sum)) return std::nullopt;
  }
  return sum >= 1 ? std::optional(sum) : std::nullopt;
}

// The parser's total from the item lines when no total was printed (not from supply and VAT).
bool total_from_items(const ExtractedFields& fields) {
  return fields.total_amount && !(fields.supply_amount && fields.vat_amount) &&
         contains(fields.warnings, kFallbackWarning);
}

}  // namespace

bool continues_document(const ExtractedFields& doc, const ExtractedFields& page) {
  const bool open = !doc.total_amount || total_from_items(doc);
  if (!open || !same_kind(doc, page)) return false;
  // A page without a header goes on with items, or closes the document with its totals alone; one
  // where nothing was read (a dark band over a photographed page) keeps open a document whose items
  // are under way, so the page after it can still close that document.
  if (!has_header(page)) return !page.items.empty() || page.total_amount.has_value() || (reads_nothing(page) && !doc.items.empty());
  return same_vendor(doc, page) && same_date(doc, page) && (!page.items.empty() || page.total_amount.has_value());
}

void append_page(ExtractedFields& doc, const ExtractedFields& next) {
  const bool made_up = total_from_items(doc);
  std::erase_if(doc.items, carried_over);
  for (const records::LineItem& item : next.items) {
    if (!carried_over(item)) doc.items.push_back(item);
  }
  const bool next_printed = next.total_amount && !total_from_items(next);
  if (next_printed) {
    doc.total_amount = next.total_amount;
    if (next.supply_amount) doc.supply_amount = next.supply_amount;
    if (next.vat_amount) doc.vat_amount = next.vat_amount;
    if (made_up) {
      std::erase(doc.warnings, std::string(kFallbackWarning));
      std::erase(doc.low_confidence, std::string(kTotalKey));
    }
  } else {
    if (!doc.supply_amount) doc.supply_amount = next.supply_amount;
    if (!doc.vat_amount) doc.vat_amount = next.vat_amount;
    // Still no printed total: the one made up covers every page's items.
    if (made_up) doc.total_amount = item_sum(doc);
  }
  for (const std::string& key : next.low_confidence) {
    if (next_printed || key != kTotalKey) {
      if (!contains(doc.low_confidence, key)) doc.low_confidence.push_back(key);
    }
  }
  if (unknown_kind(doc)) doc.doc_type = next.doc_type;
  fill_if_empty(doc.vendor, next.vendor);
  fill_if_empty(doc.biz_no, next.biz_no);
  fill_if_empty(doc.doc_date, next.doc_date);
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

std::vector<PageRun> join_document_pages(std::vector<ExtractedFields> pages, const timeutil::Clock& clock) {
  std::vector<PageRun> runs;
  if (pages.size() == 1) {
    runs.push_back({0, 0, std::move(pages.front())});
    return runs;
  }
  std::vector<bool> checked_again;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ExtractedFields& page = pages[i];
    if (!runs.empty() && continues_document(runs.back().fields, page)) {
      append_page(runs.back().fields, page);
      runs.back().last = i;
      checked_again.back() = true;
      continue;
    }
    runs.push_back({i, i, std::move(page)});
    checked_again.push_back(false);
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    ExtractedFields& fields = runs[r].fields;
    // A page standing alone loses the total made up from its own items; a joined document keeps
    // the one made up from all of them (when no page printed one), and says so as the parser does.
    bool made_up = total_from_items(fields);
    if (made_up && runs[r].first == runs[r].last) {
      fields.total_amount.reset();
      std::erase(fields.low_confidence, std::string(kTotalKey));
      made_up = false;
      checked_again[r] = true;
    }
    if (!checked_again[r]) continue;
    finalize_fields(fields, clock);
    if (made_up) fields.warnings.insert(fields.warnings.begin(), std::string(kFallbackWarning));
  }
  return runs;
}

}  // namespace velmora::extract
