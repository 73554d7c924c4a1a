// Reading a document's fields from its text lines: printed digits, the golden fixtures, edge cases.
#include "extract/fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "extract/fields_test_support.hpp"
#include "support/ocr_fixtures.hpp"

namespace velmora::extract {
namespace {

// Sends the fields through the writer of a whole ProcessResult and takes them back out of its
// text, so the golden files pin the written form. Parsing and dumping again gives this side the
// same layout as json::dump of the golden file, which lets two strings be compared.
std::string fields_json(const ExtractedFields& f) {
  records::ProcessResult r;
  r.fields = f;
  std::string out;
  records::write_process_result(r, out);
  return json::dump(json::parse_strict(out)->at("fields"));
}

TEST(ParseReceiptFields, DigitsPrintedOnePerBoxAreOneNumber) {
  // The label's box and the digit boxes below share the band 0.10 to 0.12, so by position they
  // stand on one row, with the shop's name above and the total beneath.
  std::vector<OcrLine> lines = {{"가나상사", 0.95f, 0.1f, 0.02f, 0.3f, 0.04f}, {"등록번호", 0.95f, 0.1f, 0.1f, 0.2f, 0.12f}};
  const std::string digits = "123-45-67891";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Each character starts 0.02 after the one before and is 0.008 wide, which leaves a gap of
    // 0.012, wider than the character itself. The last of the twelve starts at 0.25 + 0.02 * 11 =
    // 0.47. The dashes get boxes of their own as well.
    const float x = 0.25f + 0.02f * static_cast<float>(i);
    lines.push_back({digits.substr(i, 1), 0.95f, x, 0.1f, x + 0.008f, 0.12f});
  }
  lines.push_back({"합계 1,000", 0.95f, 0.1f, 0.2f, 0.3f, 0.22f});
  EXPECT_EQ(parse_receipt_fields(lines, mid_june_2025()).biz_no, "123-45-67891");
}

TEST(ParseReceiptFields, EveryFixtureGivesItsGoldenFields) {
  const auto names = testing::ocr_fixtures_with("fields");
  // Without a lower bound, a fixture folder that is missing or found empty would leave the loop
  // with nothing to check and the test would pass. Going below nine fixtures means changing this
  // number.
  ASSERT_GE(names.size(), 9u);
  const auto clock = mid_june_2025();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto lines = testing::read_ocr_fixture(name);
    const json::Json expected = testing::read_json_file(testing::ocr_fixture_dir() / (name + ".fields.json"));
    EXPECT_EQ(fields_json(parse_receipt_fields(lines, clock)), json::dump(expected));
  }
}

// Each case is a small page and a check of the fields it is about; the others are left open. Rows
// from rows_of have a confidence of 0.95 unless the case passes its own, and that value decides
// some of the results, as the cases at 0.89, 0.9 and 1.0 show.
TEST(ParseReceiptFields, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    // A function and not an expected record. An ASSERT inside it returns from that lambda alone,
    // so the loop at the end still runs the cases after it.
    std::function<void(const ExtractedFields&)> check;
  };
  const std::vector<Case> cases = {
      {"only blank lines", rows_of({" ", "\u3000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.doc_type, "기타");
         EXPECT_TRUE(f.items.empty());
         // The whole list is compared, so the order counts: total, then date, then vendor. The
         // extra parentheses keep the commas in the braces from splitting the macro's arguments.
         EXPECT_EQ(f.warnings, (Strings{"합계 금액을 찾지 못했습니다.", "날짜를 찾지 못했습니다.", "거래처를 찾지 못했습니다."}));
       }},
      {"합계금액 above 합계", rows_of({"가게", "합계금액 12,000", "합계 11,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 12000); }},
      {"합계 with 원 on a card receipt", rows_of({"가게", "카드 결제", "합계 12,000원"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 12000); }},
      {"supply and VAT without a total", rows_of({"가게", "공급가액 10,000", "부가세 1,000"}),
       [](const ExtractedFields& f) {
         // 10,000 + 1,000 = 11,000, a sum that no row prints. The low_confidence entry and the
         // warning tell it from a printed total.
         EXPECT_EQ(f.total_amount, 11000);
         ASSERT_FALSE(f.low_confidence.empty());
         EXPECT_EQ(f.low_confidence.back(), "total_amount");
         ASSERT_FALSE(f.warnings.empty());
         EXPECT_EQ(f.warnings.front(), "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
       }},
      {"items give the total", rows_of({"가게", "커피 2 3,000", "빵 1,500"}),
       [](const ExtractedFields& f) {
         // 3,000 is the coffee row's amount for both cups, not a unit price: 3,000 + 1,500 =
         // 4,500, where multiplying by the count would give 7,500.
         EXPECT_EQ(f.total_amount, 4500);
         EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
       }},
      // Summary rows whose labels came out as ideographs or a stray syllable read at 0.1 ("합 계"
      // as "四 제") are no items, so the made-up total does not add them to themselves.
      {"rows of an unread label and an amount are no items",
       [] {
         // The real items come to 5,000 + 1,000 = 6,000, and the unread rows carry 455 and 6,455.
         // Taken as items, the four would add up to 12,910.
         std::vector<OcrLine> lines = rows_of({"가게", "라떼 1 5,000", "早开 455", "배 2 1,000"});
         // Pushed by hand because rows_of gives its rows one confidence and this one needs 0.1.
         // Its top of 0.25 is where rows_of would have put a fifth row, so it follows in order.
         lines.push_back({"제 6,455", 0.1f, 0.1f, 0.25f, 0.9f, 0.28f});
         return lines;
       }(),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[0].name, "라떼");
         EXPECT_EQ(f.items[1].name, "배");
         EXPECT_EQ(f.total_amount, 6000);
       }},
      // A total whose label came out unreadable, printed again as the card's charge: the largest
      // amount printed on more rows than its items take, never an item's price that two items share.
      {"a total printed twice under an unread label",
       rows_of({"가게", "김밥 2 6,000", "어묵 1 3,500", "宫 계 12,000", "신용 카드 12,000", "승인 3, 680원"}),
       [](const ExtractedFields& f) {
         // The items add up to 6,000 + 3,500 = 9,500, so a total made from them would differ from
         // the 12,000 expected here.
         EXPECT_EQ(f.total_amount, 12000);
         EXPECT_TRUE(std::find(f.low_confidence.begin(), f.low_confidence.end(), "total_amount") != f.low_confidence.end());
       }},
      {"the amounts of unread summary rows in any grouping",
       rows_of({"가게", "이 1 1.500", "早 512.000", "川 512,000", "도. 수 512, 000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 512000); }},
      // A thermal print's "원" read as a digit or two closed up on the amount.
      {"an amount's 원 read as digits", rows_of({"가게", "부가세 3.9541", "합 계 43.50081"}),
       [](const ExtractedFields& f) {
         // The point stands for the thousands comma, and three digits belong after it: 3.9541 is
         // 3,954 with one digit too many, 43.50081 is 43,500 with two.
         EXPECT_EQ(f.vat_amount, 3954);
         EXPECT_EQ(f.total_amount, 43500);
       }},
      {"a decimal amount keeps its cents", rows_of({"가게", "Total 12,345.67"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 12346); }},
      // A slip printing its tax again in its card section, misread there: the tax that is a tenth of
      // the supply stands, and makes the total with it.
      {"a tax printed twice, once misread", rows_of({"가게", "물품가액 26,364", "부 가 세 2,636", "[부가세112.690"}),
       [](const ExtractedFields& f) {
         // A tenth of 26,364 is 2,636.4, which the first tax meets to the won, while 112,690 is
         // far off. The total 26,364 + 2,636 = 29,000 is printed nowhere on the page.
         EXPECT_EQ(f.vat_amount, 2636);
         EXPECT_EQ(f.total_amount, 29000);
       }},
      {"a tax that is no tenth with nothing better stays", rows_of({"가게", "물품가액 26,364", "부가세 2,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vat_amount, 2000); }},
      {"two items of one price and no total printed", rows_of({"가게", "김밥 1 3,000", "어묵 1 3,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 6000); }},
      {"large item amounts sum exactly",
       rows_of({"가게", "가 9,999,999,999,999", "나 9,999,999,999,999", "다 9,999,999,999,999", "라 9,999,999,999,999"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 39999999999996); }},
      {"labels sharing one line each give their own amount",
       rows_of({"가게", "공급가액 265,000원 부가세 26,500원 합계 291,500원"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, 265000);
         EXPECT_EQ(f.vat_amount, 26500);
         EXPECT_EQ(f.total_amount, 291500);
         // 265,000 + 26,500 = 291,500: the amounts bear each other out, so nothing is marked.
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a VAT remark in parentheses is no total", rows_of({"가게", "결제금액 12,000원 (부가세 1,090원 포함)"}),
       [](const ExtractedFields& f) {
         // The remark's 1,090 comes last on the row, so taking the last amount after 결제금액 would
         // give a wrong total. It is still read as the tax.
         EXPECT_EQ(f.total_amount, 12000);
         EXPECT_EQ(f.vat_amount, 1090);
       }},
      {"an approval number is neither total nor item",
       rows_of({"늘봄식당", "김밥 2 7,000", "라면 1 9,650", "결제금액 16,650 승인번호 30026009", "신한 30026009",
                "합계 16,650 30026009"}),
       [](const ExtractedFields& f) {
         // The approval number is larger than the total and follows it on two rows, so neither the
         // largest amount nor the last one of a row would do. 7,000 + 9,650 = 16,650 bears the
         // total out.
         EXPECT_EQ(f.total_amount, 16650);
         EXPECT_EQ(f.card_approval, "30026009");
         // The row of 신한 and a bare number has the shape of a name with its price; a third item
         // here would mean it was taken for one.
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[1].amount, 9650);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a total the other amounts contradict is marked", rows_of({"가게", "공급가액 10,000", "부가세 1,000", "합계 12,000"}),
       [](const ExtractedFields& f) {
         // 10,000 + 1,000 = 11,000 disagrees with the labelled 12,000. The printed figure is kept,
         // not corrected, and the doubt goes into both low_confidence and suspects.
         EXPECT_EQ(f.total_amount, 12000);
         EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
         EXPECT_EQ(f.suspects.front(), "total_amount");
       }},
      {"strict number failing the check is still chosen", rows_of({"가게", "123-45-67890"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, "123-45-67890"); }},
      {"passing loose number beats a failing strict one", rows_of({"가게", "123-45-67890", "번호 1234567891"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, "123-45-67891"); }},
      {"failing loose number of an unlabelled row is never taken", rows_of({"가게", "번호 1234567890"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, ""); }},
      // A name read as digits after the number: the dash before the last group says where it ends.
      {"a number run on into the digits of a misread name", rows_of({"가게 서울점", "12345-678915118", "합계 1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, "123-45-67891"); }},
      {"a run-on number failing the check", rows_of({"가게 서울점", "12345-678905118", "합계 1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, ""); }},
      {"a run of digits without the dash is no number", rows_of({"가게 서울점", "12345678915118", "합계 1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, ""); }},
      {"number on the row after the label", rows_of({"가게", "사업자등록번호", "I23 45 6789l"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.biz_no, "123-45-67891"); }},
      {"label rule with 귀하", rows_of({"상호: (주)가나다 귀하"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "(주)가나다"); }},
      {"single character after the label falls through", rows_of({"상호: 가", "나라상회"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "나라상회"); }},
      {"addressee rule", rows_of({"영수증", "수신 다온마트", "1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "다온마트"); }},
      {"third row is the last top row", rows_of({"영수증", "12", "2025.01.02", "가나상회"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, ""); }},
      {"third row can be the vendor", rows_of({"영수증", "12", "가나상회"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "가나상회"); }},
      {"confidence 0.9 is not low", rows_of({"상호 가나상회", "커피 1 1,000", "합계 1,000"}, 0.9f),
       [](const ExtractedFields& f) { EXPECT_EQ(f.low_confidence, Strings{}); }},
      {"confidence 0.89 is low", rows_of({"상호 가나상회", "합계 1,000"}, 0.89f),
       [](const ExtractedFields& f) { EXPECT_EQ(f.low_confidence, (Strings{"vendor", "total_amount"})); }},
      {"masked card number by pattern", rows_of({"카드 결제", "카드번호 1234-56**-****-7890"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, "1234-56**-****-7890"); }},
      {"card number groups with one digit", rows_of({"카드 결제", "카드번호: 5412 7 **** 3456"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, "5412-7***-****-3456"); }},
      {"card number groups of stars", rows_of({"카드 결제", "카드번호: 5412 **** 3456"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, "5412-**-****-3456"); }},
      {"card number of two runs", rows_of({"카드 결제", "카드번호: 12345 678"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, "1234-5***-****-678*"); }},
      {"number on the row after 카드번호, masks read as stars", rows_of({"카드 결제", "카드번호", "4518 ##XX ·•※ 1234"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, "4518-**-****-1234"); }},
      {"unlabelled unmasked digits are no card number", rows_of({"카드 결제", "주문 1234 5678 9012 3456"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_no, ""); }},
      {"issuer", rows_of({"매입사 : KB국민 카드", "승인번호 123456"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.card_company, "KB국민카드");
         EXPECT_EQ(f.card_approval, "123456");
       }},
      {"label without issuer is passed over", rows_of({"카드 결제", "비씨카드"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_company, "BC카드"); }},
      {"approval number on the next row", rows_of({"카드 결제", "승인번호", "No. 0012-3456"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.card_approval, "00123456"); }},
      {"instalment 03개월", rows_of({"카드 결제", "할부: 03개월"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.installment, "3개월"); }},
      {"instalment 00", rows_of({"카드 결제", "할부 00"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.installment, "일시불"); }},
      {"일시불 wins", rows_of({"카드 결제", "할부 3개월", "일시불"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.installment, "일시불"); }},
      {"a vendor's row going on with its number", rows_of({"가나약국 · 사업자등록번호 123-45-67891", "감기약 1 6,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "가나약국"); }},
      {"a keeper's copy remark after the name", rows_of({"세금계산서", "상호: 가나상사 (공급자 보관용)"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "가나상사"); }},
      {"cash by what the till says, its approval no card's", rows_of({"가나마트", "합계 5,500", "받은금액 10,000",
                                                                       "거스름돈 4,500", "현금영수증 승인번호 123456789"}),
       [](const ExtractedFields& f) {
         // Cash received less change, 10,000 - 4,500 = 5,500, is the total. The number beside
         // 현금영수증 belongs to the cash receipt, so it must neither fill card_approval nor turn the
         // payment into a card's.
         EXPECT_EQ(f.payment_method, "현금");
         EXPECT_EQ(f.card_approval, "");
         for (const std::string& w : f.warnings) EXPECT_EQ(w.find("카드"), std::string::npos) << w;
       }},
      {"English labels", rows_of({"Cafe Mori", "Americano 2 9,000", "Subtotal 8,182", "Tax (VAT 10%) 818",
                                  "Total KRW 9,000", "Cash 10,000", "Change 1,000"}),
       [](const ExtractedFields& f) {
         // 8,182 + 818 = 9,000. The 10 of the percentage in the tax label must not be read as the
         // tax, nor the 10,000 handed over as the total.
         EXPECT_EQ(f.supply_amount, 8182);
         EXPECT_EQ(f.vat_amount, 818);
         EXPECT_EQ(f.total_amount, 9000);
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.payment_method, "현금");
       }},
      {"a refund keeps its sign", rows_of({"반품 영수증", "가나상사", "토너 -2 25,000 -50,000", "합계 -50,000"}),
       [](const ExtractedFields& f) {
         // -2 * 25,000 = -50,000: quantity and amount both keep the minus, while the unit price is
         // printed without one.
         EXPECT_EQ(f.total_amount, -50000);
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, -50000);
         EXPECT_EQ(f.items[0].quantity, -2);
       }},
      {"a service charge is a line of its own", rows_of({"가나식당", "불고기 2 30,000", "봉사료 3,000", "합계 33,000"}),
       [](const ExtractedFields& f) {
         // 30,000 + 3,000 = 33,000 matches the total only with the charge counted as an item.
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[1].amount, 3000);
         EXPECT_EQ(f.warnings, std::vector<std::string>{"날짜를 찾지 못했습니다."});  // the items make the total
       }},
      {"현금 becomes 카드 through an approval number", rows_of({"현금 결제", "승인번호 12345678"}),
       [](const ExtractedFields& f) {
         // The approval number outweighs the word 현금 here. On the cash slip above, the number
         // stood on a 현금영수증 row, and there the payment stayed cash.
         EXPECT_EQ(f.payment_method, "카드");
         EXPECT_EQ(f.card_approval, "12345678");
       }},
      {"no card fields without 카드 or 승인번호", rows_of({"현금 결제", "할부 3개월"}),
       [](const ExtractedFields& f) {
         // The instalment row is printed, yet nothing on the page speaks of a card, so it is
         // passed over.
         EXPECT_EQ(f.payment_method, "현금");
         EXPECT_EQ(f.installment, "");
       }},
      {"name row merged with its numbers", rows_of({"커피", "2 3,000"}),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].name, "커피");
         EXPECT_EQ(f.items[0].quantity, 2.0);
         EXPECT_EQ(f.items[0].amount, 3000);
       }},
      {"name row holding a size merged with its numbers", rows_of({"생수 2L", "2 3,000"}),
       [](const ExtractedFields& f) {
         // The 2 of 2L stays in the name and is not taken for a count or a price; the quantity
         // comes from the row below.
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].name, "생수 2L");
         EXPECT_EQ(f.items[0].quantity, 2.0);
         EXPECT_EQ(f.items[0].amount, 3000);
       }},
      {"total row ends the items", rows_of({"품명 수량 금액", "라면 1 4,000", "합계 9,000", "김밥 1 5,000"}),
       [](const ExtractedFields& f) {
         // The header row opens the list and 합계 closes it. The 김밥 row beneath is left out even
         // though it has an item's shape and 4,000 + 5,000 would make up the 9,000.
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].name, "라면");
       }},
      {"header on the last line gives no items", rows_of({"라면 1 4,000", "품명 수량 금액"}),
       [](const ExtractedFields& f) { EXPECT_TRUE(f.items.empty()); }},
      {"a title printed letter by letter is one name", rows_of({"카 페 소 나 무", "합계 1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "카페소나무"); }},
      {"words of more letters keep their blanks", rows_of({"카페 온 새미로", "합계 1,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "카페 온 새미로"); }},
      {"a trade name ends at the next label of its block or the buyer's",
       rows_of({"상호(법인명) (주)한빛상사 성명 김한빛 상호(법인명) 다온마트 성명 이다온"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.vendor, "(주)한빛상사"); }},
      {"an address's building number is no item", rows_of({"가게", "광주광역시 동구 금남로 88", "커피 2 3,000"}),
       [](const ExtractedFields& f) {
         // The 88 ends its row as an amount would; taken for one, it would give a second item
         // ahead of the coffee.
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, 3000);
       }},
      {"a discount line among the items is kept and taken off",
       rows_of({"품명 수량 금액", "커피 2 9,000", "케이크 1 6,500", "할인 -2,000", "합계 13,500"}),
       [](const ExtractedFields& f) {
         // 9,000 + 6,500 - 2,000 = 13,500: the total is borne out only if the discount keeps its
         // sign among the items.
         ASSERT_EQ(f.items.size(), 3u);
         EXPECT_EQ(f.items[2].name, "할인");
         EXPECT_EQ(f.items[2].amount, -2000);
         EXPECT_EQ(f.total_amount, 13500);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a count printed before the total is no part of it",
       rows_of({"가게", "맥주 2 18,000", "안주 1 9,000", "합계 3 27,000"}),
       [](const ExtractedFields& f) {
         // The 3 is the number of portions, 2 + 1, and must not be joined to the amount or read in
         // its place. 18,000 + 9,000 = 27,000 bears the total out.
         EXPECT_EQ(f.total_amount, 27000);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a tax invoice's item amount is its supply, not its tax",
       rows_of({"품목 규격 수량 단가 공급가액 세액 비고", "토너 EA 5 50,000 250,000 25,000", "합계금액 275,000"}),
       [](const ExtractedFields& f) {
         // 5 * 50,000 = 250,000 stands under 공급가액 and 25,000 under 세액. The item's amount is the
         // former, although the tax is the last number on the row.
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, 250000);
         EXPECT_EQ(f.items[0].unit_price, 50000);
       }},
      {"a cash column of nothing is no cash payment",
       rows_of({"세금계산서", "합계금액 1,375,000 현금 0 수표 어음 외상미수금 1,375,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.payment_method, ""); }},
      {"a sum on credit is no cash payment", rows_of({"거래명세서", "현금 수표 어음 외상", "합계 5,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.payment_method, ""); }},
      {"a card named by a discount is no card payment",
       rows_of({"가게", "김치찌개 2 18,000", "제휴카드 할인 -2,000", "합계 16,000", "현금 16,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.payment_method, "현금"); }},
      {"cash with an amount is paid in cash", rows_of({"가게", "현금 10,000 외상 0", "합계 10,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.payment_method, "현금"); }},
      {"a total read off a picture that nothing bears out is doubtful", rows_of({"가게", "합계 190,000"}),
       [](const ExtractedFields& f) {
         // One label and one amount, read at 0.95, with no items or tax to add up against it. The
         // value is kept; the mark and the first warning carry the doubt.
         EXPECT_EQ(f.total_amount, 190000);
         EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
         ASSERT_FALSE(f.warnings.empty());
         EXPECT_EQ(f.warnings.front(), "합계가 공급가액 + 부가세나 품목 금액의 합으로 확인되지 않습니다. 원본과 비교해 주세요.");
       }},
      {"the same total in a document's own text is borne out by its label", rows_of({"가게", "합계 190,000"}, 1.0f),
       [](const ExtractedFields& f) { EXPECT_EQ(f.low_confidence, Strings{}); }},
      {"a slip naming no kind but listing items and their total is a receipt",
       rows_of({"카페 모래내", "2025-09-29 14:03", "품명 수량 금액", "아메리카노 3 13,500", "합계 13,500"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.doc_type, "영수증"); }},
      {"an e-tax approval number names no card payment",
       rows_of({"세금계산서", "승인번호 20250918-10000387-4e8d2a1f", "합계금액 1,000"}),
       [](const ExtractedFields& f) {
         // The digits are kept and the dashes and letters dropped: 4e8d2a1f leaves 4821 after
         // 20250918 and 10000387, twenty digits in all.
         EXPECT_EQ(f.approval_no, "20250918100003874821");
         // On a card slip 승인번호 fills card_approval and makes the payment a card's; on a tax
         // invoice it must do neither.
         EXPECT_EQ(f.card_approval, "");
         EXPECT_EQ(f.card_no, "");
         EXPECT_EQ(f.payment_method, "");
       }},
      {"NaN boxes never fail", {{"합계 1,000", std::numeric_limits<float>::quiet_NaN(), NAN, NAN, NAN, NAN},
                               {"가나상회", 0.9f, NAN, NAN, NAN, NAN}},
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 1000); }},
  };
  // One fixed clock for the whole table keeps the results from depending on the day the tests run.
  const auto clock = mid_june_2025();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parse_receipt_fields(c.lines, clock));
  }
}

// Blanks, the ideographic and the no-break one included, and colons of either width go from both
// ends, 귀하 from the end. One pass is not enough: in "가나 귀하귀하 " a blank follows the honorific,
// which itself stands twice with another blank before it.
TEST(StripLabelPunct, EdgesAndHonorific) {
  const std::pair<const char*, const char*> cases[] = {
      {" : (주)가나다 귀하", "(주)가나다"}, {"：가나：", "가나"}, {"가나 귀하귀하 ", "가나"},
      {"\u3000가나\u00A0:", "가나"},          {"::", ""},           {"귀하", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(strip_label_punct(in), out);
  }
}

}  // namespace
}  // namespace velmora::extract
