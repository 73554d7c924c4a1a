#include "extract/fields.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <compare>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "extract/checks.hpp"
#include "extract/field_tables.hpp"
#include "extract/items.hpp"
#include "extract/label_grid.hpp"
#include "extract/layout.hpp"
#include "extract/parties.hpp"
#include "extract/values.hpp"
#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using records::ExtractedFields;
using namespace detail;

constexpr float kLowConfidence = 0.9f;
constexpr std::size_t kTaxApprovalDigits = 24;
constexpr std::int64_t kVatShare = 11;  // a total that includes its tax is eleven times the tax
constexpr std::size_t kTopRows = 3;
constexpr std::size_t kMinVendorChars = 2;
constexpr std::ptrdiff_t kNameDigits = 2;  // digits a shop's name may carry
constexpr std::string_view kUnconfirmedWarning =
    "합계가 공급가액 + 부가세나 품목 금액의 합으로 확인되지 않습니다. 원본과 비교해 주세요.";
constexpr std::size_t kSpacedLetters = 3;
constexpr std::string_view kCorporateName = "(법인명)";
constexpr std::array<std::string_view, 11> kPartyLabels = {"성명", "대표", "상호",   "등록번호", "사업장",    "주소",
                                                           "업태", "종목", "(인)", "사업자",   "공급받는자"};
// Where a vendor's name ends when its row goes on: a separator, or a label of the next value.
constexpr std::array<std::string_view, 12> kVendorTails = {"·",  "|",   "사업자", "등록번호", "대표", "TEL",
                                                           "전화", "주소", "BIZ", "Business", "(공급", "보관용"};

// A page's number line ("- 2 / 3 -", "2/3 쪽", "Page 1 of 2"), never a name.
const regex::Pattern kPageLine(R"((?i)^\s*[-–(\[]?\s*(?:page\s*)?\d{1,3}\s*(?:/|of)\s*\d{1,3}\s*(?:쪽|페이지|page)?\s*[-–)\]]?\s*$)");
// A note wholly in brackets ("[회원용]", "(고객용)").
const regex::Pattern kBracketNote(R"(^\s*[\[(<【].*[\])>】]\s*$)");
// A business number on the vendor's row ("이안식당/295-08-02470"), never part of the name.
const regex::Pattern kBizNoInRow(R"(\d{3}\s*-\s*\d{2}\s*-\s*\d{5})");
const regex::Pattern kPhoneNumber(R"((?:^|\s)(?:\+82[\s-]?)?0?\d{1,3}[-.)\s]\d{3,4}[-.\s]\d{4}(?:\s|$))");
// Titles of documents that are no receipt and have no kind of their own here.
constexpr std::array<std::string_view, 5> kOtherTitles = {"청구서", "발주서", "납품서", "주문서", "계약서"};
// What a recogniser leaves of a number it broke: digits and a separator with nothing after it.
const regex::Pattern kNumberPiece(R"(\d[,.](?:\s|$))");
// What a recogniser makes of the company mark "(주)" when it loses the brackets.
constexpr std::array<char32_t, 6> kCompanyMarkMisreads = {U'주', U'쥐', U'뚜', U'따', U'쑤', U'쭈'};
// What a card terminal prints at the top of its slip, never a shop's name.
constexpr std::array<std::string_view, 10> kTerminalWords = {"일시불", "정상승인", "IC승인", "신용승인", "EASYCHECK",
                                                             "KICC",   "KSNET",    "SMARTRO", "NICEPAY", "단말기"};
// A piece of an address: a block or road number ("성수동1가", "금남로 88", "12번지").
const regex::Pattern kAddressPiece(R"([가-힣]\s*\d+\s*(?:가|번지|번길)(?:\s|$)|[가-힣](?:로|길)\s*\d+(?:\s|$))");
// Labels that begin with a vendor label and name something else.
constexpr std::array<std::string_view, 5> kLongerLabels = {"번호", "주소", "코드", "No", "ID"};
const regex::Pattern kStrictBizNo(R"((\d{3})\s*-\s*(\d{2})\s*-\s*(\d{5}))");
const regex::Pattern kLooseBizNo(
    R"((?:^|[^\d])([1-9]\d{2})[\s\-–—_.~·:]{0,3}(\d{2})[\s\-–—_.~·:]{0,3}(\d{5})(?:[^\d]|$))");
const regex::Pattern kApproval(R"(승인\s*번?\s*호?\s*[:：]?\s*([0-9]{6,12}))");
// An English slip's approval: "Approval 12345678", "Auth Code: 123456", "APPR NO 12345678".
const regex::Pattern kEnglishApproval(
    R"((?i)(?:approval(?:\s*(?:no\.?|code|#))?|auth(?:orization)?\s*(?:code|no\.?|#)?|appr\.?\s*(?:no\.?)?)\s*[:：#]?\s*([0-9]{6,12}))");
// An e-tax approval number: 8 digits of the date, 8 of the issuer, 8 letters or digits.
const regex::Pattern kTaxApproval(R"((?:^|[^\d])(\d{8})-?(\d{8})-?([0-9A-Za-z]{8})(?:[^0-9A-Za-z]|$))");
const regex::Pattern kInstallment(R"(할부\s*[:：]?\s*([0-9]{1,2})\s*개?월?)");

// The amount printed under the first of the labels that heads a column of a label row.
std::optional<std::int64_t> amount_under(const std::vector<std::vector<Cell>>& cells,
                                         std::span<const std::string_view> labels) {
  const auto v = detail::value_under_label(cells, labels, detail::ValueKind::Amount);
  if (!v) return std::nullopt;
  std::string_view t = text::trim(*v);
  const bool negative = t.starts_with('-');
  if (negative) t.remove_prefix(1);
  const auto a = parse_whole_amount(t);
  if (!a) return std::nullopt;
  return negative ? -*a : *a;
}

// How a vendor was found: after its label, or by a weaker rule (a company mark, an addressee, a top
// row).
enum class VendorRule { Label, Company, Addressee, TopRow };

struct Found {
  std::string value;
  std::optional<std::size_t> row;
  VendorRule rule = VendorRule::Label;
};

// A name printed letter by letter ("카 페 소 나 무") as one word; any other text as it is.
std::string join_spaced_letters(std::string text) {
  const auto words = text::split_white_space(text);
  if (words.size() < kSpacedLetters) return text;
  std::string joined;
  for (const std::string_view w : words) {
    std::size_t pos = 0;
    const auto cp = text::next_code_point(w, pos);
    // Brackets of a company form ("( 주 )") go with the letters.
    if (!cp || pos != w.size() || (!text::is_hangul_syllable(*cp) && *cp != U'(' && *cp != U')')) return text;
    joined += w;
  }
  return joined;
}

// What follows a trade-name label up to the next label of the same block: the buyer's block
// printed beside the supplier's, or the representative, is no part of the name.
std::string_view up_to_next_label(std::string_view rest) {
  rest = text::trim(rest);
  // The close of a label printed in brackets ("[매장명] 가나식당").
  for (const std::string_view close : {"]", "】"}) {
    if (rest.starts_with(close)) rest = text::trim(rest.substr(close.size()));
  }
  if (rest.starts_with(kCorporateName)) rest.remove_prefix(kCorporateName.size());
  std::size_t end = rest.size();
  for (const std::string_view label : kPartyLabels) end = std::min(end, rest.find(label));
  return rest.substr(0, end);
}

// The name without what its row goes on with: "(주)가나 · 사업자등록번호 …", "가나 (공급자 보관용)",
// "가나약국 02-555-0142", "가나식당/123-45-67890".
std::string vendor_name(std::string v) {
  std::size_t end = v.size();
  for (const std::string_view tail : kVendorTails) {
    const std::size_t at = v.find(tail);
    if (at != std::string::npos && at > 0) end = std::min(end, at);
  }
  if (const auto phone = kPhoneNumber.find(v); phone && phone->start() > 0) end = std::min(end, phone->start());
  if (const auto biz = kBizNoInRow.find(v); biz && biz->start() > 0) {
    end = std::min(end, biz->start());
    while (end > 0 && (v[end - 1] == '/' || v[end - 1] == ',' || v[end - 1] == ' ')) --end;
  }
  v.resize(end);
  return strip_label_punct(v);
}

// The letters a shop's name is written in: Hangul syllables and Latin letters (a recogniser's
// ideographs and stray marks are none).
std::size_t name_letters(std::string_view v) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < v.size()) {
    const auto cp = text::next_code_point(v, pos);
    if (cp && (text::is_hangul_syllable(*cp) || (*cp < 0x80 && std::isalpha(static_cast<int>(*cp)) != 0))) ++n;
  }
  return n;
}

// The row without a label printed in brackets before its value ("[매장명] 가나식당").
std::string without_bracketed_label(std::string_view row) {
  const std::string_view t = text::trim(row);
  if (!t.starts_with("[")) return std::string(t);
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos || text::trim(t.substr(close + 1)).empty()) return std::string(t);
  return std::string(text::trim(t.substr(close + 1)));
}

// Whether a vendor label found at `at` names the vendor: not inside brackets ("(공급자 보관용)"),
// not the start of a longer label ("가맹점번호", "상호 주소") and not one of a list of labels (a
// terminal's notice "가맹점명, 가맹점주소가 실제와 다른 경우").
bool names_vendor_at(std::string_view row, std::size_t at, std::size_t length) {
  const std::string_view before = row.substr(0, at);
  if (std::count(before.begin(), before.end(), '(') > std::count(before.begin(), before.end(), ')')) return false;
  const std::string after = strip_spaces(row.substr(at + length));
  if (after.starts_with(",")) return false;
  return std::none_of(kLongerLabels.begin(), kLongerLabels.end(), [&](std::string_view l) { return after.starts_with(l); });
}

// Where a label first stands in the row: as printed, or letter-spaced ("상 호").
std::size_t find_label(std::string_view row, std::string_view label, std::size_t& length) {
  length = label.size();
  const std::size_t at = row.find(label);
  std::string spaced;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::size_t start = pos;
    text::next_code_point(label, pos);
    if (!spaced.empty()) spaced += ' ';
    spaced.append(label.substr(start, pos - start));
  }
  const std::size_t spaced_at = row.find(spaced);
  if (spaced_at == std::string_view::npos || (at != std::string_view::npos && at < spaced_at)) return at;
  length = spaced.size();
  return spaced_at;
}

// A table's heading word standing alone, as a recogniser may cut a heading row ("단가").
bool lone_heading(std::string_view compact) {
  static constexpr std::array<std::string_view, 5> kOtherHeadings = {"규격", "단위", "비고", "공급가액", "세액"};
  const auto is = [&](std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), compact) != words.end();
  };
  return is(kItemHeaderNames) || is(kItemHeaderNumbers) || is(kOtherHeadings);
}

// B. The supplier's name.
Found find_vendor(const std::vector<Row>& rows, const std::vector<std::string>& compact) {
  for (const std::string_view label : kVendorLabels) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string_view row = rows[i].text;
      std::size_t length = 0;
      for (std::size_t from = 0; from < row.size(); from += length) {
        const std::size_t found = find_label(row.substr(from), label, length);
        if (found == std::string::npos) break;
        const std::size_t at = from + found;
        if (!names_vendor_at(row, at, length)) continue;
        std::string v = vendor_name(join_spaced_letters(strip_label_punct(up_to_next_label(row.substr(at + length)))));
        if (text::code_point_count(v) >= kMinVendorChars && text::has_alphabetic(v)) return {std::move(v), i};
        break;
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (contains_any(t, kCompanyMarks) && !contains(t, "귀하") && !contains(t, "수신")) {
      std::string v = vendor_name(join_spaced_letters(strip_label_punct(t)));
      if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i, VendorRule::Company};
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (!contains(t, "귀하") && !contains(t, "수신")) continue;
    std::string v = strip_label_punct(replace_all(t, "수신", ""));
    if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i, VendorRule::Addressee};
  }
  // A name on top, perhaps followed by its number ("가나약국 · 사업자등록번호 …"); a shop's name may
  // carry a digit or two ("GS25 가나점"), a number of something never stands there alone.
  // A top row that is a page line, a carried-forward line ("이월 2/3"), a note in brackets, a table's
  // heading, a label with its value ("대표 …", a date), a card terminal's notice or a piece of an
  // address names no shop; a label in brackets before a name ("[매장명] 가나식당") is no part of it.
  for (std::size_t i = 0; i < std::min(rows.size(), kTopRows); ++i) {
    if (contains_any(compact[i], kTitleWords) || kPageLine.contains(rows[i].text) || kBracketNote.contains(rows[i].text) ||
        (contains_any(compact[i], kItemHeaderNames) && contains_any(compact[i], kItemHeaderNumbers)) ||
        contains_any(text::ascii_upper(compact[i]), kTerminalWords) || kAddressPiece.contains(rows[i].text) ||
        lone_heading(compact[i]) || detail::carried_forward(compact[i])) {
      continue;
    }
    std::string v = vendor_name(join_spaced_letters(strip_label_punct(without_bracketed_label(rows[i].text))));
    const auto digits = std::count_if(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits > kNameDigits || name_letters(v) < kMinVendorChars || text::code_point_count(strip_spaces(v)) < kMinVendorChars ||
        is_summary_line(v)) {
      continue;
    }
    return {std::move(v), i, VendorRule::TopRow};
  }
  return {};
}

struct BizNoCandidate {
  std::string number;
  std::size_t row = 0;
};

void loose_candidates(std::string_view text, std::size_t row, std::vector<BizNoCandidate>& out) {
  for (const regex::Match& m : kLooseBizNo.find_all(text)) {
    out.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), row});
  }
}

// C. The business registration number.
Found find_biz_no(const std::vector<Row>& rows, const std::vector<std::string>& compact) {
  std::vector<BizNoCandidate> strict, loose, labelled;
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
  }
  const auto first_valid = [](const std::vector<BizNoCandidate>& list) -> const BizNoCandidate* {
    const auto it = std::find_if(list.begin(), list.end(), [](const BizNoCandidate& c) { return check_biz_no(c.number); });
    return it == list.end() ? nullptr : &*it;
  };
  const BizNoCandidate* chosen = first_valid(strict);
  if (chosen == nullptr) chosen = first_valid(labelled);
  if (chosen == nullptr) chosen = first_valid(loose);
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

constexpr std::array<std::string_view, 8> kReceiptWords = {"현금", "판매", "거스름", "받은금액",
                                                           "Total", "TOTAL", "Cash", "Receipt"};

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

std::string payment_method_of(std::string_view compact) {
  if (cash_by_its_words(compact)) return "현금";
  if (contains(compact, "카드") || contains(compact, "VISA") || contains(compact, "MASTER")) return "카드";
  if (contains(compact, "계좌") || contains(compact, "이체")) return "계좌이체";
  if (contains(compact, "현금") && paid_in_cash(compact)) return "현금";
  return "";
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

// K. The total from other amounts when no total was printed; none when the sum does not fit.
std::optional<std::int64_t> fallback_total(const records::ExtractedFields& f) {
  __extension__ typedef __int128 I128;
  const auto fits = [](I128 v) -> std::optional<std::int64_t> {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return static_cast<std::int64_t>(v);
  };
  if (f.supply_amount && f.vat_amount) return fits(I128{*f.supply_amount} + *f.vat_amount);
  I128 sum = 0;
  for (const records::LineItem& item : f.items) sum += item.amount.value_or(0);
  if (sum >= 1) return fits(sum);
  return std::nullopt;
}

bool has(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A supply and a tax of opposite signs: the reading lost one's minus (a recogniser drops a minus
// standing apart), since a tax always has its supply's sign and a corrected invoice prints both
// negative. Both are taken negative and marked for the user to check.
void restore_lost_minus(records::ExtractedFields& f) {
  if (!f.supply_amount || !f.vat_amount || *f.supply_amount == 0 || *f.vat_amount == 0) return;
  if ((*f.supply_amount < 0) == (*f.vat_amount < 0)) return;
  for (auto [amount, key] : {std::pair{&f.supply_amount, "supply_amount"}, std::pair{&f.vat_amount, "vat_amount"}}) {
    if (**amount > 0) *amount = -**amount;
    if (!has(f.low_confidence, key)) f.low_confidence.emplace_back(key);
  }
}

// The total differs from supply + VAT, or from the item lines when they do not make up the supply.
bool total_disagrees(const records::ExtractedFields& f) {
  if (!f.total_amount) return false;
  if (f.supply_amount && f.vat_amount && fallback_total(f) != f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return true;
  }
  return items > 0 && items != *f.total_amount && f.supply_amount != items;
}

// A total is borne out by its label on a line of the document's own text (confidence 1.0, as a
// PDF's text layer gives it), by supply + VAT, or by the sum of the item lines.
bool total_confirmed(const records::ExtractedFields& f, float label_confidence) {
  if (!f.total_amount || label_confidence >= 1.0f) return true;
  if (f.supply_amount && f.vat_amount && fallback_total(f) == f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return false;
  }
  return !f.items.empty() && items == *f.total_amount;
}

// A name as a recogniser may misread it: a character no trade name holds (";", a lone vowel
// sign "ᆞ", an ideograph among Hangul).
bool odd_name(std::string_view name) {
  // A bracket without its pair: a piece of a longer line ("보관용)").
  if (std::count(name.begin(), name.end(), '(') != std::count(name.begin(), name.end(), ')')) return true;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) return true;
    const char32_t c = *cp;
    const bool plain = text::is_hangul_syllable(c) || (c < 0x80 && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                                                    std::string_view(" ()&.,-/'+").find(static_cast<char>(c)) !=
                                                                        std::string_view::npos)) ||
                       c == U'·' || c == U'㈜';
    if (!plain) return true;
  }
  return false;
}

// An item name a recogniser broke: the pieces of a number left in it ("소주 5, 000 3 15,").
bool broken_item_name(std::string_view name) { return kNumberPiece.contains(name); }

// An item name read off a picture that holds what a recogniser makes of letters it could not read:
// an ideograph or a mark no name holds ("竺20kg", "『\< 파이프"), or a bare number before the name
// ("058 메모리" for "USB 메모리"; a size carries its unit) or a month and day left before it
// ("12.29 화이트보드").
bool misread_item_name(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) return true;
    const char32_t c = *cp;
    const bool plain = text::is_hangul_syllable(c) || c == U'·' || c == U'㈜' ||
                       (c < 0x80 && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                     std::string_view(" ()&.,-/'+%*#x").find(static_cast<char>(c)) != std::string_view::npos));
    if (!plain) return true;
  }
  const auto tokens = text::split_white_space(name);
  return tokens.size() >= 2 &&
         std::all_of(tokens[0].begin(), tokens[0].end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '/'; });
}

// Whether the kind rests on weak evidence: no kind found, or a till's word taken for a receipt, on
// a page that prints a buyer's block (a form's title may be misread; no till slip has the block);
// a tax-free invoice with a tax (its title's 세금 misread).
bool kind_in_doubt(const records::ExtractedFields& f, std::string_view compact) {
  const bool receipt_by_word = f.doc_type == records::doc_type::kReceipt && !contains(compact, "영수증");
  if ((f.doc_type == records::doc_type::kOther || receipt_by_word) && contains(compact, "공급받는자")) return true;
  return f.doc_type == records::doc_type::kInvoice && f.vat_amount && *f.vat_amount != 0;
}

// Keys of the fields whose evidence is weak, beyond a row read below the low-confidence mark: a
// vendor taken as the addressee, a vendor or buyer whose name holds characters no name holds,
// items that add up to neither the total nor the supply or whose names hold pieces of numbers, a
// buyer's number that fails its check digit, or an address; a kind on weak evidence; on a page read
// by a recogniser, a tax or supply that nothing else printed bears out; on a tax invoice or invoice,
// a supplier's number read outside its block; the fields left empty that the page prints and an
// approval number cut short (`unread_or_cut_fields`).
std::vector<std::string_view> weak_fields(const records::ExtractedFields& f, const std::vector<Row>& rows,
                                          const Found& vendor, bool biz_no_in_block, std::string_view compact) {
  std::vector<std::string_view> weak = unread_or_cut_fields(f, compact);
  if (kind_in_doubt(f, compact)) weak.push_back("doc_type");
  const bool invoice = f.doc_type == records::doc_type::kTaxInvoice || f.doc_type == records::doc_type::kInvoice;
  if (invoice && !f.biz_no.empty() && (!biz_no_in_block || f.biz_no == f.buyer_biz_no)) weak.push_back("biz_no");
  const bool ocr = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.confidence < 1.0f; });
  if (!f.vendor.empty() && (vendor.rule == VendorRule::Addressee || name_in_doubt(f.vendor, ocr))) weak.push_back("vendor");
  if (!f.buyer_name.empty() && (name_in_doubt(f.buyer_name, ocr) || is_address_line(f.buyer_name))) weak.push_back("buyer_name");
  if (!f.buyer_biz_no.empty() && !check_biz_no(f.buyer_biz_no)) weak.push_back("buyer_biz_no");
  std::int64_t sum = 0;
  bool overflow = false;
  for (const records::LineItem& item : f.items) overflow |= __builtin_add_overflow(sum, item.amount.value_or(0), &sum);
  if (!f.items.empty()) {
    // With no total or supply printed there is nothing to add up to.
    const bool adds_up = (!f.total_amount && !f.supply_amount) ||
                         (!overflow && (sum == f.total_amount || sum == f.supply_amount));
    if (!adds_up || items_in_doubt(f.items, ocr)) weak.push_back("items");
  }
  if (ocr && f.total_amount) {
    // A tax read without its supply bears out a total that includes it; a supply without its tax
    // bears out a total equal to it (tax free) or the items' sum.
    if (f.vat_amount && !f.supply_amount && std::llabs(*f.vat_amount * kVatShare - *f.total_amount) > kVatShare) {
      weak.push_back("vat_amount");
    }
    if (f.supply_amount && !f.vat_amount && f.supply_amount != f.total_amount && (overflow || sum != *f.supply_amount)) {
      weak.push_back("supply_amount");
    }
  }
  return weak;
}

}  // namespace

bool items_in_doubt(std::span<const records::LineItem> items, bool read_off_picture) {
  // Off a picture, a sold item without the count two or more other rows show lost it in reading (a
  // discount or a carried-forward line has none; a slip may leave out a lone item's count).
  const bool counted = std::count_if(items.begin(), items.end(), [](const records::LineItem& item) { return item.quantity.has_value(); }) >= 2;
  const auto count_lost = [&](const records::LineItem& item) {
    return counted && !item.quantity && item.amount.value_or(0) > 0 && !carried_forward(item.name);
  };
  return std::any_of(items.begin(), items.end(), [&](const records::LineItem& item) {
    return broken_item_name(item.name) || (read_off_picture && (misread_item_name(item.name) || count_lost(item))) ||
           (item.quantity && item.unit_price && item.amount &&
            std::llround(*item.quantity * static_cast<double>(*item.unit_price)) != *item.amount);
  });
}

std::vector<std::string_view> unread_or_cut_fields(const records::ExtractedFields& f, std::string_view compact) {
  std::vector<std::string_view> missing;
  const auto add = [&](std::string_view key) {
    if (std::find(missing.begin(), missing.end(), key) == missing.end()) missing.push_back(key);
  };
  const bool tax = f.doc_type == records::doc_type::kTaxInvoice;
  if (tax || f.doc_type == records::doc_type::kInvoice) {
    // Either amount missing leaves the other without the check that bears it out.
    if (!f.supply_amount || (tax && !f.vat_amount)) {
      add("supply_amount");
      if (tax) add("vat_amount");
    }
    if (f.items.empty()) add("items");
    if (f.buyer_name.empty()) add("buyer_name");
    if (f.buyer_biz_no.empty()) add("buyer_biz_no");
  }
  if (!f.supply_amount && contains_any(compact, kSupplyKeywords)) add("supply_amount");
  if (!f.vat_amount && contains_any(compact, kVatKeywords)) add("vat_amount");
  if (f.biz_no.empty() && contains_any(compact, kBizNoLabels)) add("biz_no");
  // An e-tax form always prints its approval number, also where its label was not read.
  const bool electronic = contains(compact, "전자세금계산서") || contains(compact, "전자계산서");
  if (f.approval_no.empty() && (tax || f.doc_type == records::doc_type::kInvoice) &&
      (contains(compact, "승인번호") || electronic)) {
    add("approval_no");
  }
  // An e-tax approval number has 24 digits; fewer are a number cut or misread.
  if (!f.approval_no.empty() && f.approval_no.size() != kTaxApprovalDigits) add("approval_no");
  return missing;
}

bool name_in_doubt(std::string_view name, bool read_off_picture) {
  if (odd_name(name)) return true;
  if (!read_off_picture || name.find('(') != std::string_view::npos) return false;
  std::size_t pos = 0;
  const auto first = text::next_code_point(name, pos);
  return first && std::find(kCompanyMarkMisreads.begin(), kCompanyMarkMisreads.end(), *first) != kCompanyMarkMisreads.end() &&
         name_letters(name.substr(pos)) >= kMinVendorChars;
}

records::ExtractedFields parse_receipt_fields(std::span<const records::OcrLine> lines, const timeutil::Clock& clock) {
  const std::vector<Row> rows = document_rows(lines);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const Row& row : rows) texts.push_back(row.text);
  if (auto card = business_card_fields(lines, texts, clock)) return std::move(*card);

  records::ExtractedFields f;
  std::vector<std::string> compact_rows;
  std::string full;
  for (const Row& row : rows) {
    if (!full.empty() || !compact_rows.empty()) full += '\n';
    full += row.text;
    compact_rows.push_back(strip_spaces(row.text));
  }
  const std::string compact = strip_spaces(full);

  const Found vendor = find_vendor(rows, compact_rows);
  f.vendor = vendor.value;
  const Found biz_no = find_biz_no(rows, compact_rows);
  f.biz_no = biz_no.value;
  const auto cells = page_cells(lines);
  // A form with both parties' blocks: the supplier's block names the vendor, the other the buyer.
  const detail::Parties parties = detail::read_parties(cells);
  if (!parties.supplier.name.empty()) f.vendor = parties.supplier.name;
  if (check_biz_no(parties.supplier.biz_no)) f.biz_no = parties.supplier.biz_no;
  f.buyer_name = parties.buyer.name;
  f.buyer_biz_no = parties.buyer.biz_no;
  const DocDate date = find_doc_date(texts, clock);
  f.doc_date = date.date;
  const std::vector<std::string> numbers = document_numbers(rows);
  const AmountBounds bounds{kAmountStops, numbers};
  std::vector<std::string> total_texts;
  total_texts.reserve(texts.size());
  for (const std::string& t : texts) total_texts.push_back(drop_included_remarks(t));
  std::vector<std::string> rate_free;
  rate_free.reserve(texts.size());
  for (const std::string& t : texts) rate_free.push_back(drop_rate_remarks(t));
  const LabelledAmount supply = find_labelled_amount(rate_free, kSupplyKeywords, bounds);
  const LabelledAmount vat = find_labelled_amount(rate_free, kVatKeywords, bounds);
  const LabelledAmount total = find_labelled_amount(total_texts, kTotalKeywords, bounds);
  f.supply_amount = supply.amount;
  f.vat_amount = vat.amount;
  if (!f.supply_amount || !f.vat_amount) {
    if (!f.supply_amount) f.supply_amount = amount_under(cells, kSupplyKeywords);
    if (!f.vat_amount) f.vat_amount = amount_under(cells, kVatKeywords);
  }
  // A card slip prints the supply as plain 금액 over its 부가세 and 합계: taken when the three agree.
  if (!f.supply_amount && vat.amount && total.amount) {
    constexpr std::array<std::string_view, 1> kPlainAmount = {"금액"};
    const LabelledAmount plain = find_labelled_amount(rate_free, kPlainAmount, bounds);
    if (plain.amount && *plain.amount + *vat.amount == *total.amount) f.supply_amount = plain.amount;
  }
  f.total_amount = total.amount ? total.amount : amount_under(cells, kTotalKeywords);
  f.doc_type = doc_type_of(compact);
  // A discount's label may name a card ("제휴카드 할인"): it says nothing of how the bill was paid.
  std::string paid;
  for (const std::string& c : compact_rows) {
    if (!contains(c, "할인")) paid += c;
  }
  f.payment_method = payment_method_of(paid);
  f.items = detail::find_items(rows, f.doc_date);
  // A slip that names no kind but lists items and prints their total is a receipt; a bill or an
  // order names a kind of its own.
  if (f.doc_type == records::doc_type::kOther && f.total_amount && !f.items.empty() && !f.doc_date.empty() &&
      !contains_any(compact, kOtherTitles)) {
    f.doc_type = std::string(records::doc_type::kReceipt);
  }
  std::erase_if(f.items, [&](const records::LineItem& item) {
    return item.amount && std::find(numbers.begin(), numbers.end(), std::to_string(*item.amount)) != numbers.end();
  });
  f.approval_no = tax_invoice_approval(rows);
  read_card_payment(rows, cells, texts, full, compact, f);

  const std::pair<const char*, std::optional<std::size_t>> sources[] = {
      {"vendor", vendor.row},        {"biz_no", biz_no.row},    {"doc_date", date.line},
      {"supply_amount", supply.line}, {"vat_amount", vat.line}, {"total_amount", total.line}};
  for (const auto& [key, row] : sources) {
    if (row && rows[*row].confidence < kLowConfidence) f.low_confidence.emplace_back(key);
  }

  for (const std::string_view key : weak_fields(f, rows, vendor, check_biz_no(parties.supplier.biz_no), compact)) {
    if (!has(f.low_confidence, key)) f.low_confidence.emplace_back(key);
  }

  restore_lost_minus(f);
  bool fallback = false;
  bool unconfirmed = false;
  // A total read under its label in a grid has no label row of its own: as sure as the page.
  const float total_confidence =
      total.line ? rows[*total.line].confidence
                 : (std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.confidence < 1.0f; }) ? 0.0f : 1.0f);
  if (!f.total_amount) {
    f.total_amount = fallback_total(f);
    fallback = f.total_amount.has_value();
    if (fallback) f.low_confidence.emplace_back("total_amount");
  } else if (total_disagrees(f) && !has(f.low_confidence, "total_amount")) {
    // A printed total that other printed amounts contradict stays marked for the user to check.
    f.low_confidence.emplace_back("total_amount");
  } else if (!total_confirmed(f, total_confidence)) {
    // A total read off a picture that nothing else on the page bears out may be misread.
    unconfirmed = true;
    if (!has(f.low_confidence, "total_amount")) f.low_confidence.emplace_back("total_amount");
  }
  finalize_fields(f, clock);
  if (fallback) f.warnings.insert(f.warnings.begin(), std::string(kFallbackWarning));
  if (unconfirmed) f.warnings.insert(f.warnings.begin(), std::string(kUnconfirmedWarning));
  return f;
}

std::string strip_label_punct(std::string_view text) {
  const auto is_edge = [](char32_t cp) { return text::is_white_space(cp) || cp == U':' || cp == U'：'; };
  // From the front.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto cp = text::next_code_point(text, next);
    if (!cp || !is_edge(*cp)) break;
    pos = next;
  }
  text.remove_prefix(pos);
  // From the back: the end after the last code point that is not an edge character.
  std::size_t end = 0;
  pos = 0;
  while (pos < text.size()) {
    const auto cp = text::next_code_point(text, pos);
    if (!cp || !is_edge(*cp)) end = pos;
  }
  text = text.substr(0, end);
  constexpr std::string_view kHonorific = "귀하";
  while (text.ends_with(kHonorific)) text.remove_suffix(kHonorific.size());
  return std::string(text::trim(text));
}

}  // namespace velmora::extract
