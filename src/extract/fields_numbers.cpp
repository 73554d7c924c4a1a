// The numbers and kind of a document: its business registration number, the numbers that name
// something rather than count money, an e-tax invoice's approval number, and its kind by its title.
#include "extract/fields_parts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "extract/checks.hpp"
#include "extract/field_tables.hpp"
#include "extract/fields.hpp"
#include "extract/layout.hpp"
#include "extract/parties.hpp"
#include "extract/values.hpp"
#include "util/ascii.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace detail {

const regex::Pattern kApproval(R"(승인\s*번?\s*호?\s*[:：]?\s*([0-9]{6,12}))");
// An English slip's approval: "Approval 12345678", "Auth Code: 123456", "APPR NO 12345678".
const regex::Pattern kEnglishApproval(
    R"((?i)(?:approval(?:\s*(?:no\.?|code|#))?|auth(?:orization)?\s*(?:code|no\.?|#)?|appr\.?\s*(?:no\.?)?)\s*[:：#]?\s*([0-9]{6,12}))");
// An e-tax approval number: 8 digits of the date, 8 of the issuer, 8 letters or digits.
const regex::Pattern kTaxApproval(R"((?:^|[^\d])(\d{8})-?(\d{8})-?([0-9A-Za-z]{8})(?:[^0-9A-Za-z]|$))");

}  // namespace detail

namespace {

using namespace detail;

const regex::Pattern kStrictBizNo(R"((\d{3})\s*-\s*(\d{2})\s*-\s*(\d{5}))");
const regex::Pattern kLooseBizNo(
    R"((?:^|[^\d])([1-9]\d{2})[\s\-–—_.~·:]{0,3}(\d{2})[\s\-–—_.~·:]{0,3}(\d{5})(?:[^\d]|$))");

// A number whose last group runs on into the digits a misread name or label after it left
// ("66185-024175118" for "661-85-02417 허서흥"): its dash before the last group says where it ends.
const regex::Pattern kRunOnBizNo(R"((?:^|[^\d])([1-9]\d{2})[\s\-–—_.~·:]{0,3}(\d{2})\s?[\-–—~]\s?(\d{5})\d{1,4}(?:[^\d]|$))");

struct BizNoCandidate {
  std::string number;
  std::size_t row = 0;
};

void loose_candidates(std::string_view text, std::size_t row, std::vector<BizNoCandidate>& out) {
  for (const regex::Match& m : kLooseBizNo.find_all(text)) {
    out.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), row});
  }
}

constexpr std::array<std::string_view, 8> kReceiptWords = {"현금", "판매", "거스름", "받은금액",
                                                           "Total", "TOTAL", "Cash", "Receipt"};

}  // namespace

namespace detail {

// C. The business registration number.
Found find_biz_no(const std::vector<Row>& rows, const std::vector<std::string>& compact) {
  std::vector<BizNoCandidate> strict, loose, labelled, run_on;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    for (const regex::Match& m : kStrictBizNo.find_all(t)) {
      strict.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), i});
    }
    const bool label = contains_any(text::ascii_upper(compact[i]), kBizNoLabels);
    if (label) {
      loose_candidates(normalize_ocr_digits(t), i, labelled);
      if (i + 1 < rows.size()) loose_candidates(normalize_ocr_digits(rows[i + 1].text), i + 1, labelled);
    } else {
      loose_candidates(t, i, loose);
    }
    for (const regex::Match& m : kRunOnBizNo.find_all(t)) {
      run_on.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), i});
    }
  }
  const auto first_valid = [](const std::vector<BizNoCandidate>& list) -> const BizNoCandidate* {
    const auto it = std::find_if(list.begin(), list.end(), [](const BizNoCandidate& c) { return check_biz_no(c.number); });
    return it == list.end() ? nullptr : &*it;
  };
  const BizNoCandidate* chosen = first_valid(strict);
  if (chosen == nullptr) chosen = first_valid(labelled);
  if (chosen == nullptr) chosen = first_valid(loose);
  if (chosen == nullptr) chosen = first_valid(run_on);
  if (chosen == nullptr && !strict.empty()) chosen = &strict.front();
  if (chosen == nullptr && !labelled.empty()) chosen = &labelled.front();
  if (chosen == nullptr) return {};
  return {chosen->number, chosen->row};
}

// The digits of every number on the document that names something rather than counts money:
// approval numbers, card numbers and registration numbers.
std::vector<std::string> document_numbers(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    for (const regex::Match& m : kApproval.find_all(t)) out.push_back(std::string(*m.group(1)));
    for (const regex::Match& m : kEnglishApproval.find_all(t)) out.push_back(std::string(*m.group(1)));
    if (contains(t, "승인번호") && i + 1 < rows.size()) {
      const std::string next = digits_only(rows[i + 1].text);
      if (next.size() >= 6 && next.size() <= 12) out.push_back(next);
    }
    for (const regex::Match& m : kStrictBizNo.find_all(t)) out.push_back(digits_only(m.text()));
    for (const regex::Match& m : kCardNumber.find_all(t)) out.push_back(digits_only(m.text()));
  }
  return out;
}

std::string doc_type_of(std::string_view compact) {
  if (contains(compact, "세금계산서")) return std::string(records::doc_type::kTaxInvoice);
  if (contains(compact, "계산서")) return std::string(records::doc_type::kInvoice);
  if (contains(compact, "견적")) return std::string(records::doc_type::kEstimate);
  if (contains(compact, "거래명세")) return std::string(records::doc_type::kStatement);
  // A till's slip names itself by how it was paid or sold, in Korean or in English.
  if (contains(compact, "영수증") || contains(compact, "승인번호") || contains(compact, "카드") ||
      contains_any(compact, kReceiptWords)) {
    return std::string(records::doc_type::kReceipt);
  }
  return std::string(records::doc_type::kOther);
}

// The approval number of an electronic tax invoice ("20250918-41000012-34567890") by its digits, as
// the e-tax form reader keeps it.
std::string tax_invoice_approval(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    if (!contains(strip_spaces(row.text), "승인번호")) continue;
    if (const auto m = kTaxApproval.find(row.text)) return digits_only(m->text());
  }
  return {};
}

}  // namespace detail

}  // namespace velmora::extract
