#include "extract/fields.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>
#include <limits>

#include "extract/checks.hpp"
#include "support/fixed_clock.hpp"
#include "support/ocr_fixtures.hpp"

namespace velmora::extract {
namespace {

using records::ExtractedFields;
using records::OcrLine;
using Strings = std::vector<std::string>;

// Noon of 2025-06-15, local time.
testing::FixedClock mid_june_2025() { return testing::FixedClock(testing::local_noon(2025, 6, 15)); }

std::string fields_json(const ExtractedFields& f) {
  records::ProcessResult r;
  r.fields = f;
  std::string out;
  records::write_process_result(r, out);
  return json::dump(json::parse_strict(out)->at("fields"));
}

// One line per row, from the top; `conf` for every line.
std::vector<OcrLine> rows_of(std::initializer_list<const char*> texts, float conf = 0.95f) {
  std::vector<OcrLine> lines;
  float y = 0.05f;
  for (const char* t : texts) {
    lines.push_back({t, conf, 0.1f, y, 0.9f, y + 0.03f});
    y += 0.05f;
  }
  return lines;
}

TEST(ParseReceiptFields, DigitsPrintedOnePerBoxAreOneNumber) {
  std::vector<OcrLine> lines = {{"가나상사", 0.95f, 0.1f, 0.02f, 0.3f, 0.04f}, {"등록번호", 0.95f, 0.1f, 0.1f, 0.2f, 0.12f}};
  const std::string digits = "123-45-67891";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const float x = 0.25f + 0.02f * static_cast<float>(i);
    lines.push_back({digits.substr(i, 1), 0.95f, x, 0.1f, x + 0.008f, 0.12f});
  }
  lines.push_back({"합계 1,000", 0.95f, 0.1f, 0.2f, 0.3f, 0.22f});
  EXPECT_EQ(parse_receipt_fields(lines, mid_june_2025()).biz_no, "123-45-67891");
}

TEST(ParseReceiptFields, EveryFixtureGivesItsGoldenFields) {
  const auto names = testing::ocr_fixtures_with("fields");
  ASSERT_GE(names.size(), 9u);
  const auto clock = mid_june_2025();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto lines = testing::read_ocr_fixture(name);
    const json::Json expected = testing::read_json_file(testing::ocr_fixture_dir() / (name + ".fields.json"));
    EXPECT_EQ(fields_json(parse_receipt_fields(lines, clock)), json::dump(expected));
  }
}

TEST(ParseReceiptFields, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    std::function<void(const ExtractedFields&)> check;
  };
  const std::vector<Case> cases = {
      {"only blank lines", rows_of({" ", "\u3000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.doc_type, "기타");
         EXPECT_TRUE(f.items.empty());
         EXPECT_EQ(f.warnings, (Strings{"합계 금액을 찾지 못했습니다.", "날짜를 찾지 못했습니다.", "거래처를 찾지 못했습니다."}));
       }},
      {"합계금액 above 합계", rows_of({"가게", "합계금액 12,000", "합계 11,000"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 12000); }},
      {"합계 with 원 on a card receipt", rows_of({"가게", "카드 결제", "합계 12,000원"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 12000); }},
      {"supply and VAT without a total", rows_of({"가게", "공급가액 10,000", "부가세 1,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 11000);
         ASSERT_FALSE(f.low_confidence.empty());
         EXPECT_EQ(f.low_confidence.back(), "total_amount");
         ASSERT_FALSE(f.warnings.empty());
         EXPECT_EQ(f.warnings.front(), "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
       }},
      {"items give the total", rows_of({"가게", "커피 2 3,000", "빵 1,500"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 4500);
         EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
       }},
      // Summary rows whose labels came out as ideographs or a stray syllable read at 0.1 ("합 계"
      // as "四 제") are no items, so the made-up total does not add them to themselves.
      {"rows of an unread label and an amount are no items",
       [] {
         std::vector<OcrLine> lines = rows_of({"가게", "라떼 1 5,000", "早开 455", "배 2 1,000"});
         lines.push_back({"제 6,455", 0.1f, 0.1f, 0.25f, 0.9f, 0.28f});
         return lines;
       }(),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[0].name, "라떼");
         EXPECT_EQ(f.items[1].name, "배");
         EXPECT_EQ(f.total_amount, 6000);
       }},
      {"large item amounts sum exactly",
       rows_of({"가게", "가 9,999,999,999,999", "나 9,999,999,999,999", "다 9,999,999,999,999", "라 9,999,999,999,999"}),
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 39999999999996); }},
      {"labels sharing one line each give their own amount",
       rows_of({"가게", "공급가액 265,000원 부가세 26,500원 합계 291,500원"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, 265000);
         EXPECT_EQ(f.vat_amount, 26500);
         EXPECT_EQ(f.total_amount, 291500);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a VAT remark in parentheses is no total", rows_of({"가게", "결제금액 12,000원 (부가세 1,090원 포함)"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 12000);
         EXPECT_EQ(f.vat_amount, 1090);
       }},
      {"an approval number is neither total nor item",
       rows_of({"늘봄식당", "김밥 2 7,000", "라면 1 9,650", "결제금액 16,650 승인번호 30026009", "신한 30026009",
                "합계 16,650 30026009"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 16650);
         EXPECT_EQ(f.card_approval, "30026009");
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[1].amount, 9650);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a total the other amounts contradict is marked", rows_of({"가게", "공급가액 10,000", "부가세 1,000", "합계 12,000"}),
       [](const ExtractedFields& f) {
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
         EXPECT_EQ(f.payment_method, "현금");
         EXPECT_EQ(f.card_approval, "");
         for (const std::string& w : f.warnings) EXPECT_EQ(w.find("카드"), std::string::npos) << w;
       }},
      {"English labels", rows_of({"Cafe Mori", "Americano 2 9,000", "Subtotal 8,182", "Tax (VAT 10%) 818",
                                  "Total KRW 9,000", "Cash 10,000", "Change 1,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, 8182);
         EXPECT_EQ(f.vat_amount, 818);
         EXPECT_EQ(f.total_amount, 9000);
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.payment_method, "현금");
       }},
      {"a refund keeps its sign", rows_of({"반품 영수증", "가나상사", "토너 -2 25,000 -50,000", "합계 -50,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, -50000);
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, -50000);
         EXPECT_EQ(f.items[0].quantity, -2);
       }},
      {"a service charge is a line of its own", rows_of({"가나식당", "불고기 2 30,000", "봉사료 3,000", "합계 33,000"}),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 2u);
         EXPECT_EQ(f.items[1].amount, 3000);
         EXPECT_EQ(f.warnings, std::vector<std::string>{"날짜를 찾지 못했습니다."});  // the items make the total
       }},
      {"현금 becomes 카드 through an approval number", rows_of({"현금 결제", "승인번호 12345678"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.payment_method, "카드");
         EXPECT_EQ(f.card_approval, "12345678");
       }},
      {"no card fields without 카드 or 승인번호", rows_of({"현금 결제", "할부 3개월"}),
       [](const ExtractedFields& f) {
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
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].name, "생수 2L");
         EXPECT_EQ(f.items[0].quantity, 2.0);
         EXPECT_EQ(f.items[0].amount, 3000);
       }},
      {"total row ends the items", rows_of({"품명 수량 금액", "라면 1 4,000", "합계 9,000", "김밥 1 5,000"}),
       [](const ExtractedFields& f) {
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
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, 3000);
       }},
      {"a discount line among the items is kept and taken off",
       rows_of({"품명 수량 금액", "커피 2 9,000", "케이크 1 6,500", "할인 -2,000", "합계 13,500"}),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 3u);
         EXPECT_EQ(f.items[2].name, "할인");
         EXPECT_EQ(f.items[2].amount, -2000);
         EXPECT_EQ(f.total_amount, 13500);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a count printed before the total is no part of it",
       rows_of({"가게", "맥주 2 18,000", "안주 1 9,000", "합계 3 27,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 27000);
         EXPECT_EQ(f.low_confidence, Strings{});
       }},
      {"a tax invoice's item amount is its supply, not its tax",
       rows_of({"품목 규격 수량 단가 공급가액 세액 비고", "토너 EA 5 50,000 250,000 25,000", "합계금액 275,000"}),
       [](const ExtractedFields& f) {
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
         EXPECT_EQ(f.approval_no, "20250918100003874821");
         EXPECT_EQ(f.card_approval, "");
         EXPECT_EQ(f.card_no, "");
         EXPECT_EQ(f.payment_method, "");
       }},
      {"NaN boxes never fail", {{"합계 1,000", std::numeric_limits<float>::quiet_NaN(), NAN, NAN, NAN, NAN},
                               {"가나상회", 0.9f, NAN, NAN, NAN, NAN}},
       [](const ExtractedFields& f) { EXPECT_EQ(f.total_amount, 1000); }},
  };
  const auto clock = mid_june_2025();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parse_receipt_fields(c.lines, clock));
  }
}

// One row of a page with its cells at their printed places: {x1, x2, text}.
struct At {
  float x1, x2;
  const char* text;
};

std::vector<OcrLine> page_of(std::initializer_list<std::initializer_list<At>> rows, float conf = 1.0f) {
  std::vector<OcrLine> lines;
  float y = 0.05f;
  for (const auto& row : rows) {
    for (const At& c : row) lines.push_back({c.text, conf, c.x1, y, c.x2, y + 0.012f});
    y += 0.03f;
  }
  return lines;
}

std::string items_of(const ExtractedFields& f) {
  std::string out;
  for (const records::LineItem& i : f.items) {
    out += fmt::format("{}|{}|{}|{}; ", i.name, i.quantity ? fmt::format("{}", *i.quantity) : "-",
                       i.unit_price ? std::to_string(*i.unit_price) : "-", i.amount ? std::to_string(*i.amount) : "-");
  }
  return out;
}

TEST(ParseReceiptFields, ItemLinesAsPrinted) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    const char* items;  // name|quantity|unit price|amount; ...
  };
  const Case cases[] = {
      {"a name holding a size over its numbers", rows_of({"가게", "두부 300g", "1,800 1 1,800", "생수 2L", "1,100 2 2,200"}),
       "두부 300g|1|1800|1800; 생수 2L|2|1100|2200; "},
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

TEST(ParseReceiptFields, ValuesUnderTheirLabels) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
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
         EXPECT_EQ(f.card_approval, "12345678");
         EXPECT_EQ(f.installment, "3개월");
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
         EXPECT_EQ(f.supply_amount, 1850000);
         EXPECT_EQ(f.vat_amount, 185000);
       }},
      {"a negative amount in boxes, its minus read with the first digit",
       page_of({{{0.05f, 0.1f, "작성"}, {0.15f, 0.23f, "공급가액"}, {0.5f, 0.54f, "세액"}},
                {{0.05f, 0.09f, "2025"}, {0.27f, 0.297f, "- 3"}, {0.31f, 0.318f, "4"}, {0.33f, 0.338f, "0"},
                 {0.35f, 0.358f, "0"}, {0.54f, 0.57f, "- 3"}, {0.582f, 0.59f, "4"}, {0.602f, 0.61f, "0"}}}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, -3400);
         EXPECT_EQ(f.vat_amount, -340);
       }},
      {"a supply whose minus was lost in reading takes its tax's sign, both marked",
       rows_of({"수정세금계산서", "공급가액 950,000 세액 - 95,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, -950000);
         EXPECT_EQ(f.vat_amount, -95000);
         EXPECT_EQ(f.total_amount, -1045000);
         for (const char* key : {"supply_amount", "vat_amount", "total_amount"}) {
           EXPECT_NE(std::find(f.suspects.begin(), f.suspects.end(), key), f.suspects.end()) << key;
         }
       }},
      {"a label alone on its line, its value under it", rows_of({"가게", "2025-06-01", "합계", "12,000원"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 12000);
         EXPECT_TRUE(f.warnings.empty() || f.warnings.front() != "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
       }},
      {"full-width digits read as the digits they are", rows_of({"가게", "판매일 ２０２５.０９.０２", "라면 ２ ８，０００원", "합계 ８，０００원"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.doc_date, "2025-09-02");
         EXPECT_EQ(f.total_amount, 8000);
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.items[0].amount, 8000);
       }},
      {"points that paid part of the bill are no discount item",
       rows_of({"가게", "2025-06-01", "커피 2 9,000", "포인트 사용 -1,000", "신용카드 8,000", "합계 9,000"}),
       [](const ExtractedFields& f) {
         ASSERT_EQ(f.items.size(), 1u);
         EXPECT_EQ(f.total_amount, 9000);
       }},
      {"supply labelled 과세물품 or Net amount, a refund with its minus before ₩",
       rows_of({"가게", "과세물품 -9,091", "부가세 -909", "합계 -₩10,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.supply_amount, -9091);
         EXPECT_EQ(f.vat_amount, -909);
         EXPECT_EQ(f.total_amount, -10000);
       }},
      {"a total with its VAT included", rows_of({"Cafe", "2 x Latte 10,000", "TOTAL (VAT incl.) 10,000"}),
       [](const ExtractedFields& f) {
         EXPECT_EQ(f.total_amount, 10000);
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

TEST(ParseReceiptFields, WeakEvidenceIsMarked) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    const char* key;
    bool marked;
  };
  const Case cases[] = {
      {"a vendor taken as the addressee", rows_of({"견적서", "수신 다온마트 귀하", "합계 1,000"}), "vendor", true},
      {"a vendor whose name holds a stray mark", rows_of({"; 나래식당", "2025-06-01", "합계 1,000"}), "vendor", true},
      {"a vendor after its label", rows_of({"상호: 나래식당", "2025-06-01", "합계 1,000"}), "vendor", false},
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
    EXPECT_EQ(std::find(f.suspects.begin(), f.suspects.end(), c.key) != f.suspects.end(), c.marked);
  }
}

TEST(ParseReceiptFields, VendorIsNoLabelNoteOrPageLine) {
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
  };
  for (const auto& [lines, vendor] : cases) {
    SCOPED_TRACE(vendor);
    EXPECT_EQ(parse_receipt_fields(lines, mid_june_2025()).vendor, vendor);
  }
}

TEST(ParseReceiptFields, BothPartiesOfAnInvoiceFromTheirBlocks) {
  // A paper form: the trade-name label over "(법인명)" with the name between, both blocks side by
  // side; the supplier's number printed one digit to a box.
  std::vector<OcrLine> lines = page_of({{{0.25f, 0.42f, "세 금 계 산 서"}, {0.66f, 0.72f, "(공급자 보관용)"}}});
  const auto put = [&](float x1, float x2, float y, const char* t) { lines.push_back({t, 1.0f, x1, y, x2, y + 0.011f}); };
  put(0.05f, 0.08f, 0.10f, "등록번호");
  const std::string digits = "134-81-26748";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const float x = 0.13f + 0.016f * static_cast<float>(i);
    lines.push_back({digits.substr(i, 1), 1.0f, x, 0.10f, x + 0.004f, 0.111f});
  }
  put(0.53f, 0.56f, 0.10f, "등록번호");
  put(0.6f, 0.7f, 0.10f, "215-87-90314");
  put(0.05f, 0.06f, 0.127f, "상호");
  put(0.53f, 0.54f, 0.127f, "상호");
  put(0.12f, 0.17f, 0.137f, "대성정밀(주)");
  put(0.28f, 0.3f, 0.137f, "성명");
  put(0.35f, 0.4f, 0.137f, "박기훈 (인)");
  put(0.6f, 0.65f, 0.137f, "(주)한결테크");
  put(0.76f, 0.78f, 0.137f, "성명");
  put(0.05f, 0.08f, 0.146f, "(법인명)");
  put(0.53f, 0.56f, 0.146f, "(법인명)");
  put(0.05f, 0.08f, 0.2f, "합계금액 2,035,000");
  const ExtractedFields f = parse_receipt_fields(lines, mid_june_2025());
  EXPECT_EQ(f.vendor, "대성정밀(주)");
  EXPECT_EQ(f.biz_no, "134-81-26748");
  EXPECT_EQ(f.buyer_name, "(주)한결테크");
  EXPECT_EQ(f.buyer_biz_no, "215-87-90314");
  EXPECT_EQ(std::count(f.suspects.begin(), f.suspects.end(), "biz_no"), 0) << "the number is the supplier block's own";
  // A statement names its buyer after the buyer's label.
  EXPECT_EQ(parse_receipt_fields(rows_of({"거래명세서", "상호: 한빛상사 공급받는자: (주)다온 귀하"}), mid_june_2025()).buyer_name,
            "(주)다온");
}

TEST(ParseReceiptFields, BlurredSecondCheckDropsTheFallbackWarningButKeepsTheKey) {
  const auto clock = mid_june_2025();
  ExtractedFields f = parse_receipt_fields(rows_of({"상호 가나상회", "2025.06.01", "공급가액 10,000", "부가세 1,000"}), clock);
  ASSERT_EQ(f.warnings, Strings{"합계 표시를 찾지 못해 다른 금액으로 계산했습니다."});
  f.quality = "흐림";
  finalize_fields(f, clock);
  ASSERT_FALSE(f.warnings.empty());
  EXPECT_NE(f.warnings.front(), "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.");
  EXPECT_EQ(f.low_confidence, Strings{"total_amount"});
  EXPECT_EQ(f.suspects.front(), "total_amount");
}

TEST(ParseReceiptFields, BusinessCardsComeBackAsCards) {
  const auto f = parse_receipt_fields(rows_of({"김가온", "대표이사", "(주)가나다", "010-1234-5678"}), mid_june_2025());
  EXPECT_EQ(f.doc_type, "명함");
  EXPECT_EQ(f.vendor, "(주)가나다");
  ASSERT_TRUE(f.card);
  EXPECT_EQ(f.card->name, "김가온");
  EXPECT_EQ(f.total_amount, std::nullopt);
  EXPECT_EQ(f.warnings, Strings{});
}

TEST(ParseReceiptFields, OnlyAPageWithoutAmountsOrItemLinesIsACard) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    bool card;
  };
  std::vector<const char*> long_list = {"김가온", "대표이사", "kim@ganada.co.kr"};
  while (long_list.size() < 20) long_list.push_back("가나다라");
  std::vector<OcrLine> twenty_rows = rows_of({});
  for (std::size_t i = 0; i < long_list.size(); ++i) {
    const float y = 0.02f + 0.045f * static_cast<float>(i);
    twenty_rows.push_back({long_list[i], 0.95f, 0.1f, y, 0.9f, y + 0.03f});
  }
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
    EXPECT_EQ(f.doc_type == "명함", c.card) << f.doc_type;
    EXPECT_EQ(f.card.has_value(), c.card);
  }
}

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
