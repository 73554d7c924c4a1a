// Reading fields by where they sit on the page: item lines, labelled values, parties, evidence, cards.
#include "extract/fields.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "extract/checks.hpp"
#include "extract/fields_test_support.hpp"

namespace velmora::extract {
namespace {

// One row of a page with its cells at their printed places: {x1, x2, text}.
struct At {
  // Left and right edges only; page_of works out the vertical place from the row's position in the
  // list.
  float x1, x2;
  const char* text;
};

// Lays rows out from the top, 0.03 apart and 0.012 high, so neighbouring rows never overlap and
// cells of one row share the same y. The confidence matters to the parser: the cases use 1.0 for a
// document's own text and 0.95 for text read from a picture, which is judged more strictly.
std::vector<OcrLine> page_of(std::initializer_list<std::initializer_list<At>> rows, float conf = 1.0f) {
  std::vector<OcrLine> lines;
  float y = 0.05f;
  for (const auto& row : rows) {
    for (const At& c : row) lines.push_back({c.text, conf, c.x1, y, c.x2, y + 0.012f});
    y += 0.03f;
  }
  return lines;
}

// Flattens the items into one string so that a case can state them as text. An absent value prints
// as "-", and each item ends in "; ", the last one too, so an empty list gives an empty string.
std::string items_of(const ExtractedFields& f) {
  std::string out;
  for (const records::LineItem& i : f.items) {
    // The quantity may hold a fraction: fmt prints 42.351 as it stands, where std::to_string would
    // pad a floating value to 42.351000.
    out += fmt::format("{}|{}|{}|{}; ", i.name, i.quantity ? fmt::format("{}", *i.quantity) : "-",
                       i.unit_price ? std::to_string(*i.unit_price) : "-", i.amount ? std::to_string(*i.amount) : "-");
  }
  return out;
}

// Compares the flattened list as a whole, so an extra, lost or reordered item fails just as a
// wrong number does.
TEST(ParseReceiptFields, ItemLinesAsPrinted) {
  struct Case {
    const char* name;
    // Place counts as well as text in the page_of cases, and a value need not lie under its
    // heading. In the tax invoice 850,000 sits at 0.75 to 0.78, nearer to 세액 at 0.79 than to 공급가액,
    // which ends at 0.68; the order of the columns and 100 x 8,500 = 850,000 settle it.
    std::vector<OcrLine> lines;
    const char* items;  // name|quantity|unit price|amount; ...
  };
  // Count times price tells the numbers apart: in "볼트 3 1,000 3,000 300" 3 x 1,000 is 3,000, so
  // 300 is the tax, while "1,000 3 5,000" under a coupon does not agree and gives no item. A
  // missing unit price is the amount over the count, 5,600 / 2 = 2,800. A leading "02 18" is
  // dropped when it is the document's date or 월일 heads the column; "02 17" with neither stays in
  // the name. Leading 23 and 24 are row numbers, but 1 and 2 before "x" are counts.
  const Case cases[] = {
      {"a name holding a size over its numbers", rows_of({"가게", "두부 300g", "1,800 1 1,800", "생수 2L", "1,100 2 2,200"}),
       "두부 300g|1|1800|1800; 생수 2L|2|1100|2200; "},
      // A size's unit read as a digit ("600g" as "6008") leaves a name row ending in a number: the
      // row below, whose count times price is its amount, still holds its numbers.
      {"a name row ending in a misread size",
       rows_of({"가게", "상품명 단가 수량 금액", "삼겹살 6008", "15,900 1개 15,900", "생수 29", "980 3 2,940", "합계 18,840"}),
       "삼겹살 6008|1|15900|15900; 생수 29|3|980|2940; "},
      {"a name row ending in a number over numbers that do not agree stays apart",
       rows_of({"가게", "쿠폰 2", "1,000 3 5,000"}), ""},
      {"an item row of its own takes no row of numbers under it",
       rows_of({"가게", "비빔면 12,000 1 12,000", "2,000 1 2,000", "콜라"}), "비빔면|1|12000|12000; "},
      {"a price times a count", rows_of({"가게", "우유 1L", "5,000 x 2 10,000"}), "우유 1L|2|5000|10000; "},
      {"a tax-free mark before the name", rows_of({"가게", "*계란 10구 1 4,500"}), "계란 10구|1|4500|4500; "},
      {"an English count before the name", rows_of({"Cafe", "2 x Caffe Latte (R) 10,000", "1 x Muffin 4,000"}),
       "Caffe Latte (R)|2|5000|10000; Muffin|1|4000|4000; "},
      {"a tax column the amount bears out", rows_of({"가게", "볼트 3 1,000 3,000 300"}), "볼트|3|1000|3000; "},
      {"a subtotal between the lines ends nothing",
       rows_of({"품명 수량 금액", "라면 1 4,000", "소계 4,000", "김밥 1 5,000", "합계 9,000"}),
       "라면|1|4000|4000; 김밥|1|5000|5000; "},
      {"a heading's number, unit and remark columns",
       page_of({{{0.05f, 0.08f, "No"}, {0.25f, 0.33f, "품명 및 규격"}, {0.54f, 0.56f, "단위"}, {0.61f, 0.63f, "수량"},
                 {0.72f, 0.75f, "단가"}, {0.85f, 0.88f, "금액"}, {0.93f, 0.96f, "비고"}},
                {{0.03f, 0.04f, "1"}, {0.09f, 0.28f, "옥외 채널간판 제작"}, {0.52f, 0.53f, "식"}, {0.65f, 0.66f, "1"},
                 {0.75f, 0.81f, "2,400,000"}, {0.82f, 0.88f, "2,400,000"}, {0.92f, 0.97f, "설치 포함"}},
                {{0.03f, 0.04f, "2"}, {0.09f, 0.2f, "LED 모듈 교체"}, {0.52f, 0.53f, "개"}, {0.64f, 0.66f, "40"},
                 {0.76f, 0.8f, "25,000"}, {0.82f, 0.88f, "1,000,000"}}}),
       "옥외 채널간판 제작|1|2400000|2400000; LED 모듈 교체|40|25000|1000000; "},
      {"a tax invoice's month, day, size and tax columns",
       page_of({{{0.02f, 0.03f, "월"}, {0.07f, 0.08f, "일"}, {0.12f, 0.14f, "품 목"}, {0.36f, 0.38f, "규격"},
                 {0.43f, 0.45f, "수량"}, {0.5f, 0.52f, "단가"}, {0.64f, 0.68f, "공급가액"}, {0.79f, 0.8f, "세액"}},
                {{0.04f, 0.05f, "09"}, {0.09f, 0.1f, "12"}, {0.12f, 0.18f, "베어링 6204ZZ"}, {0.39f, 0.4f, "EA"},
                 {0.48f, 0.5f, "100"}, {0.62f, 0.64f, "8,500"}, {0.75f, 0.78f, "850,000"}, {0.87f, 0.9f, "85,000"}}}),
       "베어링 6204ZZ|100|8500|850000; "},
      {"a month and day heading read as one word",
       page_of({{{0.05f, 0.08f, "월 일"}, {0.1f, 0.12f, "품목"}, {0.45f, 0.47f, "수량"}, {0.53f, 0.55f, "단가"},
                 {0.63f, 0.67f, "공급가액"}},
                {{0.05f, 0.055f, "1"}, {0.072f, 0.077f, "2"}, {0.1f, 0.14f, "육각볼트"}, {0.48f, 0.49f, "7"},
                 {0.53f, 0.55f, "150"}, {0.63f, 0.66f, "1,050"}}}),
       "육각볼트|7|150|1050; "},
      {"the document's month and day before the names, no heading naming them",
       rows_of({"가게", "작성일자 2025-02-18", "품목 수량 단가 공급가액", "02 18 스테이플러 3 7,000 21,000", "2 18 볼펜 2 500 1,000"}),
       "스테이플러|3|7000|21000; 볼펜|2|500|1000; "},
      {"another day before the names under a month-and-day heading",
       rows_of({"가게", "작성일자 2025-02-18", "월일 품목 수량 단가 공급가액", "02 17 스테이플러 3 7,000 21,000"}),
       "스테이플러|3|7000|21000; "},
      {"small numbers before a name with no day heading stay",
       rows_of({"가게", "작성일자 2025-02-18", "품목 수량 단가 공급가액", "02 17 스테이플러 3 7,000 21,000"}),
       "02 17 스테이플러|3|7000|21000; "},
      {"a recogniser's blank after the thousands separator and point after a count",
       page_of({{{0.1f, 0.15f, "메뉴"}, {0.35f, 0.4f, "수 량"}, {0.43f, 0.49f, "금 액"}},
                {{0.1f, 0.18f, "카페라떼"}, {0.35f, 0.37f, "1."}, {0.43f, 0.49f, "5, 000"}},
                {{0.1f, 0.16f, "마들렌"}, {0.35f, 0.37f, "2"}, {0.43f, 0.49f, "5, 600"}},
                {{0.1f, 0.3f, "일시 2023. 4. 7. 10:22"}}}),
       "카페라떼|1|5000|5000; 마들렌|2|2800|5600; "},
      {"the heading's order tells a count in thousands from a price",
       rows_of({"품명 단위 수량 단가 금액", "A4 전단 2,000 45 90,000"}), "A4 전단|2000|45|90000; "},
      {"row numbers going up by one", rows_of({"가게", "23 볼트 M8 3 9,340 28,020", "24 너트 M8 4 9,710 38,840"}),
       "볼트 M8|3|9340|28020; 너트 M8|4|9710|38840; "},
      {"counts before English names are no row numbers", rows_of({"Cafe", "1 x Muffin 4,000", "2 x Latte 10,000"}),
       "Muffin|1|4000|4000; Latte|2|5000|10000; "},
      {"a filling station's slip", rows_of({"주유소", "유종 휘발유", "주유량 42.351 L", "단가 1,689 원/L", "주유금액 71,531"}),
       "휘발유|42.351|1689|71531; "},
      {"a service charge's rate is no count", rows_of({"메뉴 수량 금액", "불고기 3 45,000", "봉사료 10% 4,500"}),
       "불고기|3|15000|45000; 봉사료 10%|-|-|4500; "},
      {"a returned line's count and amount are negative", rows_of({"품목 수량 단가 공급가액", "토너 반품 -10 45,000 -450,000"}),
       "토너 반품|-10|45000|-450000; "},
  };
  const auto clock = mid_june_2025();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items_of(parse_receipt_fields(c.lines, clock)), c.items);
  }
}

// Each case checks only the fields its layout puts at risk, so other fields of the same page may
// change without failing it.
TEST(ParseReceiptFields, ValuesUnderTheirLabels) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    // Must return void: an ASSERT inside leaves only this function, and the loop goes on to the
    // next case.
    std::function<void(const ExtractedFields&)> check;
  };
  const std::vector<Case> cases = {
      {"a card slip's grid",
       page_of({{{0.05f, 0.2f, "신용카드 매출전표"}},
                {{0.05f, 0.13f, "카드종류"}, {0.3f, 0.38f, "할부개월"}, {0.55f, 0.63f, "승인번호"}},
                {{0.05f, 0.13f, "신한카드"}, {0.3f, 0.32f, "03"}, {0.55f, 0.63f, "12345678"}},
                {{0.05f, 0.13f, "공급가액"}, {0.3f, 0.36f, "부가세"}, {0.55f, 0.59f, "합계"}},
                {{0.05f, 0.12f, "100,000"}, {0.3f, 0.36f, "10,000"}, {0.55f, 0.62f, "110,000"}}}, 0.95f),
       [](const ExtractedFields& f) {
         // The slip uses the same three x positions for two sets of headings, so a value belongs
         // to the heading row directly above it.
         EXPECT_EQ(f.card_approval, "12345678");
         // "03" loses its leading zero and gains the unit, the form in which the instalment check
         // and the page show it.
         EXPECT_EQ(f.installment, "3개월");
         // These come from the second pair of rows, whose cells stand under the card type,
         // instalment and approval columns too.
         EXPECT_EQ(f.supply_amount, 100000);
         EXPECT_EQ(f.vat_amount, 10000);
         EXPECT_EQ(f.total_amount, 110000);
         EXPECT_EQ(f.card_company, "신한카드");
       }},
      {"right-aligned values under left-aligned headings, a count of blank boxes beside",
       page_of({{{0.05f, 0.1f, "작성"}, {0.15f, 0.23f, "공급가액"}, {0.5f, 0.54f, "세액"}},
                {{0.05f, 0.07f, "년"}, {0.15f, 0.2f, "공란수"}},
                {{0.05f, 0.09f, "2025"}, {0.16f, 0.17f, "5"}, {0.33f, 0.45f, "1850000"}, {0.72f, 0.8f, "185000"}},
                {{0.05f, 0.3f, "합계금액 2,035,000"}}}),
       [](const ExtractedFields& f) {
         // The 5 lies right under the supply heading but is the count of blank boxes. The supply
         // itself starts at 0.33, past the heading's right edge at 0.23, and ends at 0.45 before
         // the tax heading begins at 0.5.
         EXPECT_EQ(f.supply_amount, 1850000);
         // The tax is also far to the right of its heading, 0.72 against 0.54, so an overlap of
         // edges cannot be required.
         EXPECT_EQ(f.vat_amount, 185000);
       }},
      {"a negative amount in boxes, its minus read with the first digit",
       page_of({{{0.05f, 0.1f, "작성"}, {0.15f, 0.23f, "공급가액"}, {0.5f, 0.54f, "세액"}},
                {{0.05f, 0.09f, "2025"}, {0.27f, 0.297f, "- 3"}, {0.31f, 0.318f, "4"}, {0.33f, 0.338f, "0"},
                 {0.35f, 0.358f, "0"}, {0.54f, 0.57f, "- 3"}, {0.582f, 0.59f, "4"}, {0.602f, 0.61f, "0"}}}),
       [](const ExtractedFields& f) {
         // Four cells, "- 3", "4", "0" and "0", join into one number. The run has to stop at the
         // wide gap between 0.358 and 0.54, or the tax digits would be added to it.
         EXPECT_EQ(f.supply_amount, -3400);
         // "- 3", "4" and "0" give a tenth of the supply, sign included.
         EXPECT_EQ(f.vat_amount, -340);
       }},
      {"a supply whose minus was lost in reading takes its tax's sign, both marked",
       rows_of({"수정세금계산서", "공급가액 950,000 세액 - 95,000"}),
       [](const ExtractedFields& f) {
         // The page prints 950,000 without a sign beside a tax of -95,000. Since the two must
         // share a sign, the supply takes the minus.
         EXPECT_EQ(f.supply_amount, -950000);
         EXPECT_EQ(f.vat_amount, -95000);
         // No total is printed; it is worked out as -950,000 + -95,000.
         EXPECT_EQ(f.total_amount, -1045000);
         // The changed sign is an inference, so the amounts that rest on it all have to be shown
         // for checking.
         for (const char* key : {"supply_amount", "vat_amount", "total_amount"}) {
           EXPECT_NE(std::find(f.suspects.begin(), f.suspects.end(), key), f.suspects.end()) << key;
         }
       }},
      {"a label alone on its line, its value under it", rows_of({"가게", "2025-06-01", "합계", "12,000원"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 12000);
         // The empty test comes first because front() on an empty vector is undefined. The
         // fallback warning would mean that the label and the amount below it were not joined.
         EXPECT_TRUE(f.warnings.empty() || f.warnings.front() != "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
       }},
      {"full-width digits read as the digits they are", rows_of({"가게", "판매일 ２０２５.０９.０２", "라면 ２ ８，０００원", "합계 ８，０００원"}),
       [](const ExtractedFields& f) {
         // The digits are full-width while the points between them are ASCII, so both have to be
         // handled within one date.
         EXPECT_EQ(f.doc_date, "2025-09-02");
         EXPECT_EQ(f.total_amount, 8000);
         // Stops here on an empty list, since items[0] below would read past its end.
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, 8000);
       }},
      {"points that paid part of the bill are no discount item",
       rows_of({"가게", "2025-06-01", "커피 2 9,000", "포인트 사용 -1,000", "신용카드 8,000", "합계 9,000"}),
       [](const ExtractedFields& f) {
         // Only the coffee is an item. The points line is negative like a discount, but 1,000 in
         // points and 8,000 by card make up the 9,000, so it is a payment.
         ASSERT_EQ(f.items.size(), 1u);
         // The full bill, not the 8,000 left to the card.
         EXPECT_EQ(f.total_amount, 9000);
       }},
      {"supply labelled 과세물품 or Net amount, a refund with its minus before ₩",
       rows_of({"가게", "과세물품 -9,091", "부가세 -909", "합계 -₩10,000"}),
       [](const ExtractedFields& f) {
         // The three amounts agree with their signs kept: -9,091 + -909 = -10,000.
         EXPECT_EQ(f.supply_amount, -9091);
         EXPECT_EQ(f.vat_amount, -909);
         // The minus stands before the currency sign and not next to the digits, yet must not be
         // lost.
         EXPECT_EQ(f.total_amount, -10000);
       }},
      {"a total with its VAT included", rows_of({"Cafe", "2 x Latte 10,000", "TOTAL (VAT incl.) 10,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 10000);
         // The label mentions VAT but gives no amount for it. The 10,000 must not be taken as tax,
         // nor is a share worked out from the total.
         EXPECT_EQ(f.vat_amount, std::nullopt);
       }},
      {"an English net amount", rows_of({"Cafe", "Net amount 19,000", "VAT 1,900", "Total 20,900"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.supply_amount, 19000); }},
      {"instalments spaced out letter by letter", rows_of({"가게", "카드 결제", "할 부 6개월", "합계 12,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.installment, "6개월"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parse_receipt_fields(c.lines, mid_june_2025()));
  }
}

// Pins when a key ends up in suspects: the value rests on a guess, looks damaged, clashes with
// other amounts, or is missing where that kind of document prints it. The value read is not
// compared here.
TEST(ParseReceiptFields, WeakEvidenceIsMarked) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    const char* key;
    // False cases matter as much as true ones, as they keep sound values from being marked.
    bool marked;
  };
  // Many rows come in pairs that differ in one thing. An included tax is an eleventh of the total,
  // so 1,000 fits 11,000 and 500 does not. Items of 6,000 and 4,000 agree with a total of 10,000
  // but not 12,000, and 44 x 500 is not 2,000. "058 메모리" is marked in a picture and accepted in a
  // document's own text. An approval number is expected of 전자세금계산서 but not of the paper 세금계산서, and
  // an empty tax is marked on a 세금계산서 but not on a 계산서.
  const Case cases[] = {
      {"a vendor taken as the addressee", rows_of({"견적서", "수신 다온마트 귀하", "합계 1,000"}), "vendor", true},
      {"a vendor whose name holds a stray mark", rows_of({"; 나래식당", "2025-06-01", "합계 1,000"}), "vendor", true},
      {"a vendor after its label", rows_of({"상호: 나래식당", "2025-06-01", "합계 1,000"}), "vendor", false},
      {"a vendor with a stop between two syllables", rows_of({"가맹점명: 나.래식당", "합계 1,000"}), "vendor", true},
      {"a vendor with a comma between two syllables", rows_of({"가맹점명: 나래,식당", "합계 1,000"}), "vendor", true},
      {"a Latin vendor's stops", rows_of({"상호: Narae Co., Ltd.", "합계 1,000"}), "vendor", false},
      {"items that add up to neither total nor supply", rows_of({"가게", "김밥 2 6,000", "라면 1 4,000", "합계 12,000"}),
       "items", true},
      {"items that add up to the total", rows_of({"가게", "김밥 2 6,000", "라면 1 4,000", "합계 10,000"}), "items", false},
      {"a count times its price that is not its amount", rows_of({"가게", "품명 수량 단가 금액", "볼펜 44 500 2,000", "합계 2,000"}),
       "items", true},
      {"a picture's item name holding a mark no name holds", rows_of({"가게", "『< 파이프 1 5,000", "합계 5,000"}, 0.95f), "items", true},
      {"a picture's item name with a bare number before it", rows_of({"가게", "058 메모리 1 5,000", "합계 5,000"}, 0.95f),
       "items", true},
      {"the same name in a document's own text", rows_of({"가게", "058 메모리 1 5,000", "합계 5,000"}, 1.0f), "items", false},
      {"a size in a picture's item name", rows_of({"가게", "생수 2L 1 1,100", "합계 1,100"}, 0.95f), "items", false},
      {"a picture's item row without the count the other rows show",
       rows_of({"가게", "품명 수량 단가 금액", "김밥 2 3,000 6,000", "우동 1 4,000 4,000", "라면 4,000", "합계 14,000"}, 0.95f),
       "items", true},
      {"a picture's discount line without a count", rows_of({"가게", "김밥 2 6,000", "할인 -1,000", "합계 5,000"}, 0.95f),
       "items", false},
      {"an e-tax invoice's approval number unread with its label",
       rows_of({"전자세금계산서", "등록번호 123-45-67891", "공급가액 10,000 세액 1,000", "합계금액 11,000"}), "approval_no", true},
      {"a paper tax invoice prints no approval number",
       rows_of({"세금계산서", "등록번호 123-45-67891", "공급가액 10,000 세액 1,000", "합계금액 11,000"}), "approval_no", false},
      {"a month and day left before a picture's item name", rows_of({"가게", "12.29 화이트보드 1 5,000", "합계 5,000"}, 0.95f),
       "items", true},
      {"a picture's tax that the total does not bear out", rows_of({"가게", "부가세 500", "합계 11,000"}, 0.95f),
       "vat_amount", true},
      {"a picture's tax included in its total", rows_of({"가게", "부가세 1,000", "합계 11,000"}, 0.95f), "vat_amount",
       false},
      {"a picture's buyer whose company mark lost its brackets",
       rows_of({"거래명세서", "상호: 한빛상사 공급받는자: 쥐다온상사 귀하"}), "buyer_name", true},
      {"the same name in a document's own text", rows_of({"거래명세서", "상호: 한빛상사 공급받는자: 주원상사 귀하"}, 1.0f),
       "buyer_name", false},
      {"a buyer whose name holds an ideograph", rows_of({"거래명세서", "상호: 한빛상사 공급받는자: 다온상사 合 귀하"}),
       "buyer_name", true},
      {"a buyer's name that is a piece of a bracketed line", rows_of({"거래명세서", "상호: 한빛상사 공급받는자: 보관용) 귀하"}),
       "buyer_name", true},
      {"a tax invoice's tax left empty", rows_of({"세금계산서", "상호: 한빛상사", "공급가액 10,000", "합계 11,000"}),
       "vat_amount", true},
      {"a tax invoice's items left empty", rows_of({"세금계산서", "상호: 한빛상사", "합계 11,000"}), "items", true},
      {"a tax invoice's buyer left empty", rows_of({"세금계산서", "상호: 한빛상사", "합계 11,000"}), "buyer_name", true},
      {"a tax-free invoice prints no tax", rows_of({"계산서", "상호: 한빛상사", "공급가액 10,000", "합계 10,000"}),
       "vat_amount", false},
      {"a receipt names no buyer", rows_of({"영수증", "상호: 한빛상사", "합계 11,000"}), "buyer_name", false},
      {"a supply whose label is printed but whose value was not read",
       rows_of({"거래명세서", "상호: 한빛상사", "공급가액", "합계 11,000"}), "supply_amount", true},
      {"a till's word taken for a receipt on a page with a buyer's block",
       rows_of({"거래명서", "공급받는자: 다온상사", "현금 11,000", "합계 11,000"}), "doc_type", true},
      {"a receipt that names itself", rows_of({"영수증 (공급받는자용)", "현금 11,000", "합계 11,000"}), "doc_type", false},
      {"an address read as the buyer", rows_of({"거래명세서", "상호: 한빛상사 공급받는자: 대구광역시 수성구 달구벌대로 225 귀하"}),
       "buyer_name", true},
      {"a tax invoice's number read outside the supplier's block",
       rows_of({"세금계산서", "상호: 한빛상사", "220-81-62517", "합계 11,000"}), "biz_no", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractedFields f = parse_receipt_fields(c.lines, mid_june_2025());
    // Looks for this one key only; the page may well raise others, which are not compared.
    EXPECT_EQ(std::find(f.suspects.begin(), f.suspects.end(), c.key) != f.suspects.end(), c.marked);
  }
}

// An empty expected vendor means that no line may be taken: leaving the field blank is preferred
// to filling it with a page number, an owner or an item.
TEST(ParseReceiptFields, VendorIsNoLabelNoteOrPageLine) {
  // A name is freed from what is printed with it, such as a phone or business number after a blank
  // or a slash. A label vouches for odd text, so "51페이지" counts after [매장명], while the page line
  // "- 2 / 3 -" names nobody. Notes, floor marks and stray characters above the name are passed
  // over. Confidence decides too: the business number with the shop's name overlapping it in one
  // row gives the name at 0.95 and nothing at the default of 1.0.
  const std::pair<std::vector<OcrLine>, const char*> cases[] = {
      {rows_of({"누리상회", "가맹점번호 00984127", "합계 1,000"}), "누리상회"},
      {rows_of({"[회원용]", "해밀편의점 02-555-0142", "합계 1,000"}), "해밀편의점"},
      {rows_of({"이안식당/295-08-02470", "합계 1,000"}), "이안식당"},
      {rows_of({"- 2 / 3 -", "품명 수량 금액", "볼펜 1 500"}), ""},
      {rows_of({"대표 정민호", "2025-06-01 12:00", "합계 1,000"}), ""},
      {rows_of({"(공급자 보관용)", "상호 한빛상사", "합계 1,000"}), "한빛상사"},
      {rows_of({"GS25 가나점", "합계 1,000"}), "GS25 가나점"},
      {rows_of({"EasyCheck", "일시불", "가족약국", "합계 1,000"}), "가족약국"},
      {rows_of({"EasyCheck 가맹점명, 가맹점주소가 실제와 다른", "가맹점명: 가족약국", "합계 1,000"}), "가족약국"},
      {rows_of({"[매장명] 51페이지", "합계 1,000"}), "51페이지"},
      {rows_of({"성수동1가 656-1", "17H", "공차 서울숲점", "합계 1,000"}), "공차 서울숲점"},
      {rows_of({"炒 兽", "g [", "세븐일레븐 문정점", "합계 1,000"}), "세븐일레븐 문정점"},
      {rows_of({"단가", "누리상회", "합계 1,000"}), "누리상회"},
      {rows_of({"이 월 2/3", "누리상회", "합계 1,000"}), "누리상회"},
      // A label whose row holds the number beside it: the name stands on a line of its own.
      {rows_of({"누리상회", "상호 724-17-02567 김가나", "합계 1,000"}), "누리상회"},
      {rows_of({"누리상회", "상 호: (02)555-0142", "합계 1,000"}), "누리상회"},
      {rows_of({"누리마트 나래점 (043)841-1234", "합계 1,000"}), "누리마트 나래점"},
      // A name joined to the row of the number printed under it, or to a logo read as letters; a
      // name beside the number is its owner's.
      {page_of({{{0.1f, 0.6f, "123-45-67890 TEL:031)555-0142"}, {0.12f, 0.3f, "누리상회"}}, {{0.1f, 0.3f, "합계 1,000"}}}, 0.95f), "누리상회"},
      {page_of({{{0.1f, 0.2f, "nuri"}, {0.3f, 0.8f, "누리마트 041 8411234 12345"}}, {{0.1f, 0.3f, "합계 1,000"}}}, 0.95f), "nuri"},
      {page_of({{{0.1f, 0.3f, "김가나"}, {0.6f, 0.9f, "1234567890"}}, {{0.1f, 0.3f, "합계 1,000"}}}, 0.95f), ""},
      // A picture's item row at the top of a later page names no vendor, nor does a document's own text.
      {page_of({{{0.1f, 0.4f, "PVC 파이프"}, {0.6f, 0.9f, "7 6,800 47,600"}}, {{0.1f, 0.3f, "합계 1,000"}}}, 0.95f), ""},
      {page_of({{{0.1f, 0.6f, "123-45-67890 TEL:031)555-0142"}, {0.12f, 0.3f, "누리상회"}}, {{0.1f, 0.3f, "합계 1,000"}}}), ""},
      {page_of({{{0.1f, 0.3f, "POS:01"}, {0.4f, 0.8f, "BILL:000023"}}, {{0.1f, 0.3f, "합계 1,000"}}}, 0.95f), ""},
  };
  for (const auto& [lines, vendor] : cases) {
    SCOPED_TRACE(vendor);
    EXPECT_EQ(parse_receipt_fields(lines, mid_june_2025()).vendor, vendor);
  }
}

// Guards against mixing the two halves of the form: supplier on the left from 0.05, buyer on the
// right from 0.53, with the same labels at the same heights in both.
TEST(ParseReceiptFields, BothPartiesOfAnInvoiceFromTheirBlocks) {
  // A paper form: the trade-name label over "(법인명)" with the name between, both blocks side by
  // side; the supplier's number printed one digit to a box.
  std::vector<OcrLine> lines = page_of({{{0.25f, 0.42f, "세 금 계 산 서"}, {0.66f, 0.72f, "(공급자 보관용)"}}});
  // Places one cell at a chosen height, because the label, name and note rows are closer together
  // than the fixed spacing of page_of allows.
  const auto put = [&](float x1, float x2, float y, const char* t) { lines.push_back({t, 1.0f, x1, y, x2, y + 0.011f}); };
  put(0.05f, 0.08f, 0.10f, "등록번호");
  // Twelve characters with the dashes, each in a cell of its own, so the parser has to join them
  // before it sees a number.
  const std::string digits = "134-81-26748";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Steps of 0.016 with cells 0.004 wide put the last box at 0.306 to 0.310, well short of the
    // buyer's label at 0.53.
    const float x = 0.13f + 0.016f * static_cast<float>(i);
    lines.push_back({digits.substr(i, 1), 1.0f, x, 0.10f, x + 0.004f, 0.111f});
  }
  put(0.53f, 0.56f, 0.10f, "등록번호");
  // The buyer's number is one cell, so it is the easier of the two to read and must still not be
  // taken as the supplier's.
  put(0.6f, 0.7f, 0.10f, "215-87-90314");
  put(0.05f, 0.06f, 0.127f, "상호");
  put(0.53f, 0.54f, 0.127f, "상호");
  // The name is at 0.137, between its label at 0.127 and the note at 0.146, so it shares a row
  // exactly with neither.
  put(0.12f, 0.17f, 0.137f, "대성정밀(주)");
  put(0.28f, 0.3f, 0.137f, "성명");
  // The owner stands in the same row as the trade name and must not be joined to it.
  put(0.35f, 0.4f, 0.137f, "박기훈 (인)");
  put(0.6f, 0.65f, 0.137f, "(주)한결테크");
  // This label has no value beside it, so the buyer's name to its left must not be cut or replaced
  // on its account.
  put(0.76f, 0.78f, 0.137f, "성명");
  put(0.05f, 0.08f, 0.146f, "(법인명)");
  put(0.53f, 0.56f, 0.146f, "(법인명)");
  put(0.05f, 0.08f, 0.2f, "합계금액 2,035,000");
  const ExtractedFields f = parse_receipt_fields(lines, mid_june_2025());
  EXPECT_EQ(f.vendor, "대성정밀(주)");
  EXPECT_EQ(f.biz_no, "134-81-26748");
  EXPECT_EQ(f.buyer_name, "(주)한결테크");
  EXPECT_EQ(f.buyer_biz_no, "215-87-90314");
  // A number found outside the supplier's block is marked, as the evidence test shows. This one is
  // in the block and its check digit fits, 112 + 8 = 120, so neither reason applies.
  EXPECT_EQ(std::count(f.suspects.begin(), f.suspects.end(), "biz_no"), 0) << "the number is the supplier block's own";
  // A statement names its buyer after the buyer's label.
  EXPECT_EQ(parse_receipt_fields(rows_of({"거래명세서", "상호: 한빛상사 공급받는자: (주)다온 귀하"}), mid_june_2025()).buyer_name,
            "(주)다온");
}

// Shows what outlives a second check: warnings are rebuilt from the fields, so the parser's own
// message goes, while its mark in low_confidence stays and feeds suspects again.
TEST(ParseReceiptFields, BlurredSecondCheckDropsTheFallbackWarningButKeepsTheKey) {
  const auto clock = mid_june_2025();
  ExtractedFields f = parse_receipt_fields(rows_of({"상호 가나상회", "2025.06.01", "공급가액 10,000", "부가세 1,000"}), clock);
  // The page has a supply and a tax but no total label, which is what sets off the fallback. An
  // ASSERT, because the rest means nothing without this starting point.
  ASSERT_EQ(f.warnings, Strings{"합계 표시를 찾지 못해 다른 금액으로 계산했습니다."});
  f.quality = "흐림";
  finalize_fields(f, clock);
  // The blur message is expected here, and front() below needs at least one element.
  ASSERT_FALSE(f.warnings.empty());
  EXPECT_NE(f.warnings.front(), "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
  // A mark that has to survive editing and rechecking belongs in this list, not only in suspects.
  EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
  EXPECT_EQ(f.suspects.front(), "total_amount");
}

TEST(ParseReceiptFields, BusinessCardsComeBackAsCards) {
  const auto f = parse_receipt_fields(rows_of({"김가온", "대표이사", "(주)가나다", "010-1234-5678"}), mid_june_2025());
  EXPECT_EQ(f.doc_type, "명함");
  // The company on the card also fills the vendor field.
  EXPECT_EQ(f.vendor, "(주)가나다");
  // Stops before the dereference below if no card was recognised.
  ASSERT_TRUE(f.card);
  EXPECT_EQ(f.card->name, "김가온");
  EXPECT_EQ(f.total_amount, std::nullopt);
  // Name and phone were both found, which satisfies the two checks a card has; the missing date
  // and total do not count.
  EXPECT_EQ(f.warnings, Strings{});
}

// Contact details alone do not make a card, since letterheads, invoices and card slips carry them
// too. An amount, an item line or too many rows rules it out.
TEST(ParseReceiptFields, OnlyAPageWithoutAmountsOrItemLinesIsACard) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    bool card;
  };
  // These three lines look like a card by themselves, so the padding to twenty is the only thing
  // that can turn the answer.
  std::vector<const char*> long_list = {"김가온", "대표이사", "kim@ganada.co.kr"};
  while (long_list.size() < 20) long_list.push_back("가나다라");
  std::vector<OcrLine> twenty_rows = rows_of({});
  for (std::size_t i = 0; i < long_list.size(); ++i) {
    // Rows are 0.045 apart and 0.03 high, which leaves a gap between them, so they count as twenty
    // rows; the last ends at 0.905.
    const float y = 0.02f + 0.045f * static_cast<float>(i);
    twenty_rows.push_back({long_list[i], 0.95f, 0.1f, y, 0.9f, y + 0.03f});
  }
  // The numbers that must not pass for amounts are phone groups separated by blanks and "123 4층"
  // in an address. On the other side, 12000원 has no thousands separator but its unit marks it as
  // money, and "Pen 2 500" counts as an item line by its shape.
  const Case cases[] = {
      {"a card: name, title, e-mail, phone", rows_of({"김가온", "대표이사", "kim@ganada.co.kr", "M. 010 1234 5678"}), true},
      {"a card with an address and a room number",
       rows_of({"김가온 팀장", "(주)가나다", "서울특별시 강남구 테헤란로 123 4층", "T 02 123 4567", "kim@ganada.co.kr"}), true},
      {"an invoice under a letterhead e-mail",
       rows_of({"Acme Trading", "sales@acme.co.kr", "INVOICE 2025-0042", "Copy paper A4 2 4,500 9,000", "VAT 900"}), false},
      {"amounts alone", rows_of({"Acme Trading", "sales@acme.co.kr", "Total 5,083.80"}), false},
      // A card terminal's slip names its shop, owner and telephone; its amounts, read with a point
      // for the comma, do not say it is no card, its own words do.
      {"a card slip with misread amounts",
       rows_of({"신용카드 매출전표", "가맹점명 (주)한빛유통", "대표자 김민수", "TEL 02-123-4567", "합 게 43.500"}), false},
      {"an amount in won", rows_of({"가나상회", "kim@ganada.co.kr", "12000원"}), false},
      {"an item line without a grouped amount", rows_of({"Acme Trading", "sales@acme.co.kr", "Pen 2 500"}), false},
      {"twenty rows are more than a card holds", twenty_rows, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractedFields f = parse_receipt_fields(c.lines, mid_june_2025());
    // The type and the card object are checked apart, as they must agree: a page typed otherwise
    // may not carry a card either.
    EXPECT_EQ(f.doc_type == "명함", c.card) << f.doc_type;
    EXPECT_EQ(f.card.has_value(), c.card);
  }
}

}  // namespace
}  // namespace velmora::extract
