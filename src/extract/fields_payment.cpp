// How a document was paid: in cash or by card by its words, and a card slip's company, number,
// approval and instalment terms.
#include "extract/fields_parts.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "extract/field_tables.hpp"
#include "extract/fields.hpp"
#include "extract/label_grid.hpp"
#include "extract/layout.hpp"
#include "extract/values.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using namespace detail;

const regex::Pattern kInstallment(R"(할부\s*[:：]?\s*([0-9]{1,2})\s*개?월?)");

// Cash was paid unless the document prints its cash column as nothing ("현금 0") or leaves the sum
// on credit ("외상미수금 1,375,000") without a cash amount above zero.
bool paid_in_cash(std::string_view compact) {
  constexpr std::string_view kCash = "현금";
  bool paid = false;
  bool zero = false;
  for (std::size_t at = compact.find(kCash); at != std::string_view::npos; at = compact.find(kCash, at + 1)) {
    std::string_view rest = compact.substr(at + kCash.size());
    while (rest.starts_with(':')) rest.remove_prefix(1);
    const std::size_t end = rest.find_first_not_of("0123456789,");
    const std::string digits = digits_only(rest.substr(0, end));
    if (digits.empty()) continue;
    if (digits.find_first_not_of('0') == std::string::npos) {
      zero = true;
    } else {
      paid = true;
    }
  }
  if (paid) return true;
  return !zero && !contains(compact, "외상");
}

// Paid in cash by what the document says: money handed over and change given, or a cash receipt,
// with nothing that names a card.
constexpr std::array<std::string_view, 6> kCashWords = {"거스름", "받은금액", "현금영수증", "현금(소득공제)", "Cash",
                                                        "CASH"};
constexpr std::array<std::string_view, 13> kCardWords = {"카드번호", "신용카드", "체크카드", "카드종류", "카드사", "매입사",
                                                         "할부",     "일시불",   "카드결제", "VISA",   "MASTER", "Card",
                                                         "결제방법:카드"};

bool cash_by_its_words(std::string_view compact) {
  if (!contains_any(compact, kCashWords) || contains_any(compact, kCardWords)) return false;
  return std::none_of(kCardIssuers.begin(), kCardIssuers.end(),
                      [&](const auto& issuer) { return contains(compact, fmt::format("{}카드", issuer.first)); });
}

// The instalment terms: "일시불" anywhere, else the months after 할부 on its row (letters spaced out
// or not: "할 부 6개월"), else the months under a 할부 label of a grid.
std::string installment_of(const std::vector<Row>& rows, const std::vector<std::vector<Cell>>& cells,
                           const std::string& full) {
  if (contains(full, "일시불")) return "일시불";
  std::optional<std::string> months;
  for (const Row& row : rows) {
    const std::string c = strip_spaces(row.text);
    if (const auto m = kInstallment.find(c)) {
      months = std::string(*m->group(1));
      break;
    }
  }
  if (!months) {
    constexpr std::array<std::string_view, 2> kLabels = {"할부개월", "할부"};
    if (const auto under = detail::value_under_label(cells, kLabels, detail::ValueKind::Text)) {
      const std::string digits = digits_only(*under);
      if (!digits.empty() && digits.size() <= 2) months = digits;
    }
  }
  if (!months) return {};
  std::string_view m = *months;
  while (m.starts_with('0')) m.remove_prefix(1);
  return m.empty() ? "일시불" : fmt::format("{}개월", m);
}

}  // namespace

namespace detail {

std::string payment_method_of(std::string_view compact) {
  if (cash_by_its_words(compact)) return "현금";
  if (contains(compact, "카드") || contains(compact, "VISA") || contains(compact, "MASTER")) return "카드";
  if (contains(compact, "계좌") || contains(compact, "이체")) return "계좌이체";
  if (contains(compact, "현금") && paid_in_cash(compact)) return "현금";
  return "";
}

void read_card_payment(const std::vector<Row>& rows, const std::vector<std::vector<Cell>>& cells,
                       const std::vector<std::string>& texts, const std::string& full, const std::string& compact,
                       records::ExtractedFields& f) {
  if (!f.approval_no.empty()) return;  // a tax invoice's approval names no card payment
  if (f.payment_method != "카드" && !contains(compact, "승인번호")) return;
  if (cash_by_its_words(compact)) return;  // a cash receipt's 승인번호 and 거래번호 name no card
  if (!contains(full, "카드") && !contains(full, "승인") && !kEnglishApproval.contains(full)) return;

  for (const Row& row : rows) {
    if (!contains_any(row.text, kCardCompanyLabels)) continue;
    const auto issuer = std::find_if(kCardIssuers.begin(), kCardIssuers.end(),
                                     [&](const auto& entry) { return contains(row.text, entry.first); });
    if (issuer == kCardIssuers.end()) continue;
    f.card_company = std::string(issuer->second);
    break;
  }

  f.card_no = find_card_number(texts);

  // A card number printed but not read is one to check; a slip that prints none asks for none.
  if (f.card_no.empty() && contains(compact, "카드번호")) f.low_confidence.emplace_back("card_no");

  // Under its label in a grid ("할부개월 승인번호" over "03 12345678"), else after it.
  constexpr std::array<std::string_view, 1> kApprovalLabel = {"승인번호"};
  if (const auto under = detail::value_under_label(cells, kApprovalLabel, detail::ValueKind::Number)) {
    f.card_approval = digits_only(*under);
  }
  for (std::size_t i = 0; i < rows.size() && f.card_approval.empty(); ++i) {
    if (auto m = kApproval.find(rows[i].text); m || (m = kEnglishApproval.find(rows[i].text))) {
      f.card_approval = std::string(*m->group(1));
      break;
    }
    if (contains(rows[i].text, "승인번호") && i + 1 < rows.size()) {
      const std::string digits = digits_only(rows[i + 1].text);
      if (digits.size() >= 6 && digits.size() <= 12) {
        f.card_approval = digits;
        break;
      }
    }
  }

  f.installment = installment_of(rows, cells, full);

  if (!f.card_company.empty() || !f.card_no.empty() || !f.card_approval.empty()) f.payment_method = "카드";
}

}  // namespace detail

}  // namespace velmora::extract
