#pragma once
// The word tables of the document field parser, in the order they are tried.
#include <array>
#include <string_view>
#include <utility>

namespace velmora::extract::detail {

inline constexpr std::array<std::string_view, 7> kVendorLabels = {"상호명", "상호",   "가맹점명", "가맹점",
                                                                  "매장명", "업체명", "공급자"};
inline constexpr std::array<std::string_view, 3> kCompanyMarks = {"주식회사", "(주)", "㈜"};
inline constexpr std::array<std::string_view, 7> kTitleWords = {"영수증",     "세금계산서", "견적서", "거래명세서",
                                                                "거래명세표", "간이영수증", "계산서"};
inline constexpr std::array<std::string_view, 5> kBizNoLabels = {"사업자", "등록번호", "사업자번호", "가맹점번호", "BIZ"};

inline constexpr std::array<std::string_view, 12> kSupplyKeywords = {
    "공급가액", "과세물품가액", "과세금액", "물품가액",  "공급가",    "과세물품",
    "Subtotal", "SubTotal",     "SUBTOTAL", "Netamount", "NetAmount", "NETAMOUNT"};
inline constexpr std::array<std::string_view, 6> kVatKeywords = {"부가가치세", "부가세", "세액", "VAT", "Tax", "TAX"};
inline constexpr std::array<std::string_view, 17> kTotalKeywords = {
    "합계금액", "총합계", "총결제금액", "총주문금액", "주문총액", "결제금액", "결제액",     "청구금액", "받을금액",
    "견적금액", "총금액", "총액",       "총계",       "합계",     "GrandTotal", "TOTAL",    "Total"};

// Where the amount after a label ends on a line that goes on: the next amount label, or a label of
// a number that is no amount.
inline constexpr std::array<std::string_view, 29> kAmountStops = {
    "공급가액", "과세물품가액", "과세금액", "물품가액", "공급가", "과세물품", "부가가치세", "부가세",   "세액",     "VAT",     "합계금액",
    "총합계",   "총결제금액",   "총주문금액", "주문총액", "결제금액", "결제액",   "청구금액", "받을금액", "총금액", "총액",
    "총계",     "합계",         "받은금액", "거스름",   "승인번호", "카드번호", "사업자",   "등록번호"};

inline constexpr std::array<std::string_view, 6> kItemHeaderNames = {"품목", "품명", "상품명", "메뉴", "내역", "항목"};
inline constexpr std::array<std::string_view, 3> kItemHeaderNumbers = {"금액", "단가", "수량"};

inline constexpr std::array<std::string_view, 4> kCardCompanyLabels = {"카드", "카드사", "발급사", "매입사"};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kCardIssuers = {{
    {"KB국민", "KB국민카드"},   {"국민", "KB국민카드"},   {"신한", "신한카드"},       {"삼성", "삼성카드"},
    {"현대", "현대카드"},       {"롯데", "롯데카드"},     {"비씨", "BC카드"},         {"BC", "BC카드"},
    {"하나", "하나카드"},       {"외환", "하나카드"},     {"우리", "우리카드"},       {"NH농협", "NH농협카드"},
    {"농협", "NH농협카드"},     {"씨티", "씨티카드"},     {"카카오", "카카오뱅크카드"}, {"토스", "토스뱅크카드"},
    {"수협", "수협카드"},       {"광주", "광주카드"},     {"전북", "전북카드"},       {"제주", "제주카드"},
    {"우체국", "우체국카드"},   {"케이뱅크", "케이뱅크카드"},
}};

// Marks that print where a card number is masked; each reads as "*".
inline constexpr std::array<char32_t, 14> kMaskMarks = {U'#', U'+', U'X', U'x', U'°', U'·', U'×',
                                                        U'•', U'※', U'⁎', U'∗', U'✱', U'✲', U'＊'};

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace velmora::extract::detail
