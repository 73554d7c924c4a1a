/*
 * Pins the exact warnings and suspect keys, in order, that finalize_fields writes into a set of
 * fields, and the answers of check_biz_no. The table cases take a base whose fields agree, apply a
 * change to it and compare the outcome. The clock is fixed at noon on 2025-06-15, so the date
 * limits hold on whatever day the tests run. The expectations lean on two rules: a run replaces
 * the old warnings and suspects, and it starts the new suspects from low_confidence, which it
 * leaves unchanged.
 */
#include "extract/checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "support/fixed_clock.hpp"
#include "util/text.hpp"

namespace velmora::extract {
namespace {

using records::ExtractedFields;
using Strings = std::vector<std::string>;

// Noon of 2025-06-15, local time.
testing::FixedClock june_15_2025() { return testing::FixedClock(testing::local_noon(2025, 6, 15)); }

// A receipt whose fields are all present and agree.
ExtractedFields good_receipt() {
  ExtractedFields f;
  f.doc_type = "영수증";
  f.vendor = "가나상회";
  // The tenth digit is a check digit. With weights 1 3 7 1 3 7 1 3 5 the first nine give 165, the
  // tens of the last product (9 x 5 = 45) add 4, and 169 needs 1 to reach 170.
  f.biz_no = "123-45-67891";
  f.doc_date = "2025-06-01";
  // The amounts satisfy two checks at once: 10000 + 1000 = 11000, and 1000 is a tenth of 10000. A
  // case that is to trip only the VAT check must therefore move the total along with the VAT.
  f.supply_amount = 10000;
  f.vat_amount = 1000;
  f.total_amount = 11000;
  f.low_confidence = {"vendor"};
  // Leftovers of an earlier run, here and in suspects. No expected list holds them, so appending
  // instead of replacing would fail the whole table.
  f.warnings = {"지난번 경고"};
  f.suspects = {"지난번"};
  return f;
}

// The good receipt paid by card. The masked number keeps 16 places and an accepted first digit,
// and the approval number has 8 digits, so the card checks stay silent until a case breaks one of
// them.
ExtractedFields card_payment() {
  ExtractedFields f = good_receipt();
  f.payment_method = "카드";
  f.card_company = "신한";
  f.card_no = "5123-45**-****-1234";
  f.card_approval = "12345678";
  return f;
}

constexpr const char* kBlur =
    "사진이 많이 흐립니다 — 잘못 읽었을 수 있으니 모든 칸을 원본과 비교하거나 다시 찍어 주세요.";

TEST(FinalizeFields, ChecksInOrderWithTheirMessagesAndKeys) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::function<void(ExtractedFields&)> change;
    Strings warnings;
    Strings suspects;  // after low_confidence ("vendor")
    // Built anew for a case that gives no fifth value; the card cases pass card_payment() here.
    ExtractedFields base = good_receipt();
  };
  // Quantity and unit price stay empty, so the items can disagree only through the sum of their
  // amounts.
  const auto items = [](std::initializer_list<std::optional<std::int64_t>> amounts) {
    std::vector<records::LineItem> out;
    for (const auto& a : amounts) out.push_back({"품목", std::nullopt, std::nullopt, a});
    return out;
  };
  // The date limits are counted in days: 2015-06-15 lies 3653 days back because of three leap
  // days, so 3650 days lands on 2015-06-18, the oldest date that passes. The expected VAT is a
  // tenth of the supply rounded half up, 15 giving 2, and a difference of 2 is still accepted:
  // 1002 passes against 1000, while 1003, or 5 against 2, does not.
  const std::vector<Case> cases = {
      {"consistent receipt", [](ExtractedFields&) {}, {}, {}},
      {"tomorrow passes", [](ExtractedFields& f) { f.doc_date = "2025-06-16"; }, {}, {}},
      {"the day after tomorrow is in the future", [](ExtractedFields& f) { f.doc_date = "2025-06-17"; },
       {"미래 날짜입니다 (2025-06-17)."}, {"doc_date"}},
      {"3650 days back passes", [](ExtractedFields& f) { f.doc_date = "2015-06-18"; }, {}, {}},
      {"3651 days back is too old", [](ExtractedFields& f) { f.doc_date = "2015-06-17"; },
       {"10년 넘은 날짜입니다 (2015-06-17). 잘못 읽었을 수 있습니다."}, {"doc_date"}},
      {"no such day", [](ExtractedFields& f) { f.doc_date = "2024-02-30"; },
       {"없는 날짜입니다 (2024-02-30). 잘못 읽었을 수 있습니다."}, {"doc_date"}},
      {"dots are not the date form", [](ExtractedFields& f) { f.doc_date = "2024.01.05"; },
       {"없는 날짜입니다 (2024.01.05). 잘못 읽었을 수 있습니다."}, {"doc_date"}},
      {"a blank before the year is not the date form", [](ExtractedFields& f) { f.doc_date = " 2025-01-05"; },
       {"없는 날짜입니다 ( 2025-01-05). 잘못 읽었을 수 있습니다."}, {"doc_date"}},
      {"month 257 does not wrap to January", [](ExtractedFields& f) { f.doc_date = "2025-257-01"; },
       {"없는 날짜입니다 (2025-257-01). 잘못 읽었을 수 있습니다."}, {"doc_date"}},
      {"short runs of digits are read", [](ExtractedFields& f) { f.doc_date = "2025-6-1"; }, {}, {}},
      {"no date", [](ExtractedFields& f) { f.doc_date.clear(); }, {"날짜를 찾지 못했습니다."}, {"doc_date"}},
      {"no total, no vendor", [](ExtractedFields& f) { f.total_amount.reset(), f.vendor.clear(); },
       {"합계 금액을 찾지 못했습니다.", "거래처를 찾지 못했습니다."}, {"total_amount"}},
      {"business number check digit", [](ExtractedFields& f) { f.biz_no = "123-45-67890"; },
       {"사업자번호 123-45-67890 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다."}, {"biz_no"}},
      {"VAT off by 2 is tolerated", [](ExtractedFields& f) { f.vat_amount = 1002, f.total_amount = 11002; }, {}, {}},
      {"VAT off by 3", [](ExtractedFields& f) { f.vat_amount = 1003, f.total_amount = 11003; },
       {"부가세(1003)가 공급가액의 10%(1000)와 다릅니다."}, {"supply_amount", "vat_amount"}},
      {"supply 15 expects 2", [](ExtractedFields& f) { f.supply_amount = 15, f.vat_amount = 2, f.total_amount = 17; },
       {}, {}},
      {"supply 15 against 5", [](ExtractedFields& f) { f.supply_amount = 15, f.vat_amount = 5, f.total_amount = 20; },
       {"부가세(5)가 공급가액의 10%(2)와 다릅니다."}, {"supply_amount", "vat_amount"}},
      {"VAT 0 is never compared", [](ExtractedFields& f) { f.vat_amount = 0, f.total_amount = 10000; }, {}, {}},
      {"sum differs", [](ExtractedFields& f) { f.supply_amount = 1000, f.vat_amount = 100, f.total_amount = 1200; },
       {"공급가액 + 부가세(1100)가 합계(1200)와 다릅니다."}, {"supply_amount", "vat_amount", "total_amount"}},
      {"items add up to the supply", [&](ExtractedFields& f) {
         // The items add up to 5000, which is the supply but not the total of 5500. Agreeing with
         // the supply is enough.
         f.supply_amount = 5000, f.vat_amount = 500, f.total_amount = 5500, f.items = items({3000, 2000});
       }, {}, {}},
      {"items against the total", [&](ExtractedFields& f) {
         // Without a supply the same 5000 is held against the total, and the sum and VAT checks
         // have nothing to compare.
         f.supply_amount.reset(), f.vat_amount = 500, f.total_amount = 5500, f.items = items({3000, 2000});
       }, {"품목 금액의 합(5000)이 합계(5500)와 다릅니다."}, {"total_amount"}},
      {"items without amounts", [&](ExtractedFields& f) { f.items = items({std::nullopt, std::nullopt}); }, {}, {}},
      {"blur first, each key once", [](ExtractedFields& f) { f.quality = "흐림", f.vendor.clear(); },
       {kBlur, "거래처를 찾지 못했습니다."},
       {"biz_no", "doc_date", "supply_amount", "vat_amount", "total_amount"}},
      {"64-bit amounts are summed exactly", [&](ExtractedFields& f) {
         // Twice the maximum does not fit in 64 signed bits, so the sums need a wider type to
         // print 18446744073709551614. The tenth is printed as 922337203685477632, the nearest
         // double to it; integer arithmetic there would change the message. Three checks fire, yet
         // each key appears once.
         f.supply_amount = kMax, f.vat_amount = kMax, f.total_amount = 1, f.items = items({kMax, kMax});
       },
       {"공급가액 + 부가세(18446744073709551614)가 합계(1)와 다릅니다.",
        "부가세(9223372036854775807)가 공급가액의 10%(922337203685477632)와 다릅니다.",
        "품목 금액의 합(18446744073709551614)이 합계(1)와 다릅니다."},
       {"supply_amount", "vat_amount", "total_amount"}},
      {"negative amounts print with a sign", [](ExtractedFields& f) {
         // The VAT is still a tenth of the supply, sign included, so only the sum is reported.
         f.supply_amount = -10000, f.vat_amount = -1000, f.total_amount = -12000;
       }, {"공급가액 + 부가세(-11000)가 합계(-12000)와 다릅니다."}, {"supply_amount", "vat_amount", "total_amount"}},
      // Card payments.
      {"masked card number skips Luhn", [](ExtractedFields&) {}, {}, {}, card_payment()},
      {"card number first digit", [](ExtractedFields& f) { f.card_no = "1234-5678-9012-3456"; },
       {"카드번호 1234-5678-9012-3456 의 자리 수나 앞자리가 카드번호 꼴이 아닙니다. 잘못 읽었을 수 있습니다."},
       {"card_no"}, card_payment()},
      {"card number of 14 digits", [](ExtractedFields& f) { f.card_no = "41234567890123"; },
       {"카드번호 41234567890123 의 자리 수나 앞자리가 카드번호 꼴이 아닙니다. 잘못 읽었을 수 있습니다."},
       {"card_no"}, card_payment()},
      {"leading star fails the first-digit rule", [](ExtractedFields& f) { f.card_no = "*123-4567-8901-2345"; },
       {"카드번호 *123-4567-8901-2345 의 자리 수나 앞자리가 카드번호 꼴이 아닙니다. 잘못 읽었을 수 있습니다."},
       {"card_no"}, card_payment()},
      {"Luhn failure", [](ExtractedFields& f) { f.card_no = "4111 1111 1111 1112"; },
       {"카드번호 4111 1111 1111 1112 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다."}, {"card_no"},
       card_payment()},
      {"Luhn pass", [](ExtractedFields& f) { f.card_no = "4111-1111-1111-1111"; }, {}, {}, card_payment()},
      {"approval of five digits", [](ExtractedFields& f) { f.card_approval = "12345"; },
       {"승인번호 12345 는 보통 숫자 6~10자리입니다. 잘못 읽었을 수 있습니다."}, {"card_approval"}, card_payment()},
      {"approval with a blank inside", [](ExtractedFields& f) { f.card_approval = "1234 5678"; },
       {"승인번호 1234 5678 는 보통 숫자 6~10자리입니다. 잘못 읽었을 수 있습니다."}, {"card_approval"},
       card_payment()},
      {"approval with blanks around", [](ExtractedFields& f) { f.card_approval = " 12345678 "; }, {}, {},
       card_payment()},
      {"company missing", [](ExtractedFields& f) { f.card_company.clear(); }, {"카드사를 못 읽었습니다."},
       {"card_company"}, card_payment()},
      // A slip that prints no card number is not asked for one.
      {"card payment with nothing read", [](ExtractedFields& f) {
         // The payment method stays, which keeps the card checks running. The approval number is
         // reported before the company.
         f.card_company.clear(), f.card_no.clear(), f.card_approval.clear();
       },
       {"카드 승인번호를 못 읽었습니다.", "카드사를 못 읽었습니다."}, {"card_approval", "card_company"},
       card_payment()},
  };
  const auto clock = june_15_2025();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractedFields f = c.base;
    c.change(f);
    finalize_fields(f, clock);
    EXPECT_EQ(f.warnings, c.warnings);
    // Keys marked by the reader come first, then those of the checks, without repeats. That is why
    // the blur case does not list vendor again.
    Strings suspects = {"vendor"};
    suspects.insert(suspects.end(), c.suspects.begin(), c.suspects.end());
    EXPECT_EQ(f.suspects, suspects);
    EXPECT_EQ(f.low_confidence, Strings{"vendor"});

    // A second run over its own result must change nothing, since fields may be checked again
    // after an edit.
    const ExtractedFields once = f;
    finalize_fields(f, clock);
    EXPECT_EQ(f.warnings, once.warnings);
    EXPECT_EQ(f.suspects, once.suspects);
  }
}

// The counterpart of the case with nothing read: here low_confidence holds card_no, and that mark
// alone makes the empty number worth a warning. The key is not added twice.
TEST(FinalizeFields, ACardNumberPrintedButNotReadIsAskedFor) {
  ExtractedFields f = card_payment();
  f.card_no.clear();
  f.low_confidence = {"card_no"};  // the parser's mark: the document prints one
  finalize_fields(f, june_15_2025());
  EXPECT_EQ(f.warnings, Strings{"카드번호를 못 읽었습니다. 영수증의 카드번호를 확인해 주세요."});
  EXPECT_EQ(f.suspects, Strings{"card_no"});
}

// A term passes when it is empty, 일시불, or a number from 2 to 36 with an optional single plus,
// blanks and 개월. 4294967298 is 2^32 + 2, so a parser that wrapped at 32 bits would take it for 2
// months.
TEST(FinalizeFields, InstalmentTerms) {
  const std::pair<const char*, bool> cases[] = {
      {"3개월", true},   {"36", true},      {"일시불", true},  {"", true},        {" +3 개월 ", true},
      {"1개월", false},  {"37개월", false}, {"개월", false},   {"세 달", false},  {"++3", false},
      {"4294967298개월", false},
  };
  const auto clock = june_15_2025();
  for (const auto& [installment, fine] : cases) {
    SCOPED_TRACE(installment);
    ExtractedFields f = card_payment();
    f.installment = installment;
    finalize_fields(f, clock);
    if (fine) {
      EXPECT_EQ(f.warnings, Strings{});
    } else {
      // The message quotes the term without its outer blanks.
      const std::string quoted(text::trim(installment));
      EXPECT_EQ(f.warnings, Strings{"할부 '" + quoted + "' 가 이상합니다 (일시불 또는 2~36개월)."});
      EXPECT_EQ(f.suspects, (Strings{"vendor", "installment"}));
    }
  }
}

// A business card skips the receipt checks: neither the blur nor the missing date and total is
// reported. The lack of a phone or e-mail adds a warning but no key.
TEST(FinalizeFields, BusinessCardsHaveTheirOwnTwoChecks) {
  const auto clock = june_15_2025();
  ExtractedFields card;
  card.doc_type = "명함";
  card.quality = "흐림";
  card.low_confidence = {"name"};
  finalize_fields(card, clock);
  EXPECT_EQ(card.warnings, (Strings{"이름을 찾지 못했습니다.", "전화·휴대폰·이메일을 찾지 못했습니다."}));
  EXPECT_EQ(card.suspects, Strings{"name"});

  // The first run had no card object at all, which counts as name and contact both missing. One
  // e-mail address is enough as contact, and the rerun must clear both old warnings.
  card.card = records::BusinessCard{};
  card.card->name = "김가온";
  card.card->email = "kim@ganada.co.kr";
  finalize_fields(card, clock);
  EXPECT_EQ(card.warnings, Strings{});
}

// Characters other than ASCII digits are skipped and exactly ten digits must remain. The
// full-width 1 is not counted, which leaves nine and fails. For 220-81-62517 the weighted sum is
// 83, the last product 5 has no tens to add, and 7 completes 90.
TEST(CheckBizNo, WeightsAndCheckDigit) {
  const std::pair<const char*, bool> cases[] = {
      {"123-45-67891", true}, {"123-45-67890", false}, {"1234567891", true},  {"사업자 123 45 67891", true},
      {"123-45-678912", false}, {"", false},           {"220-81-62517", true}, {"１23-45-67891", false},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(check_biz_no(text), ok);
  }
}

}  // namespace
}  // namespace velmora::extract
