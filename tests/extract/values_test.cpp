/*
 * Checks the readers that turn the text lines of a receipt or invoice into dates, amounts, items
 * and discounts. Most checks are tables of input and expected result, run in a loop under
 * SCOPED_TRACE so that a failure tells which row it came from. A value that cannot be read shows
 * as an empty date or an empty optional, and the tables hold such refusals beside inputs that do
 * read. Dates are judged against a clock fixed in June 2025, because the current year completes or
 * limits what a line says. The last test runs several readers from many threads at once.
 */
#include "extract/values.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "extract/field_tables.hpp"
#include "support/fixed_clock.hpp"

namespace velmora::extract {
namespace {

// Noon of 2025-06-15, local time.
testing::FixedClock june_2025() { return testing::FixedClock(testing::local_noon(2025, 6, 15)); }

TEST(FindDocDate, KeywordLinesFirstThenEveryLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string date;
    // Zero-based index into `lines` of the line that gave the date; it is empty exactly where
    // `date` is the empty string.
    std::optional<std::size_t> line;
  };
  // Some rows work as pairs. "20991301 x 20240102" gives the second number, but without the x
  // between them the same two numbers give nothing. "2024 03 05 4" is a date under the 년 월 일
  // heading and none without it.
  const Case cases[] = {
      {"keyword line first", {"2024.03.05", "작성일 2023-12-31"}, "2023-12-31", 1},
      {"keyword found without blanks", {"x", "거 래 일 : 2024/1/2"}, "2024-01-02", 1},
      {"fourteen digits with a time", {"no 20240305142530"}, "2024-03-05", 0},
      {"two-digit year", {"24.03.05"}, "2024-03-05", 0},
      {"month and day take the current year", {"3월 5일"}, "2025-03-05", 0},
      {"next year is accepted", {"2026년 1월 2일"}, "2026-01-02", 0},
      {"the year after is refused", {"2027.01.02"}, "", std::nullopt},
      {"first pattern tried once per line", {"2099.01.01 2024.01.01"}, "", std::nullopt},
      {"day not compared with the month", {"2024-02-31"}, "2024-02-31", 0},
      {"later compact match on the line", {"20991301 x 20240102"}, "2024-01-02", 0},
      {"compact matches do not overlap", {"20991301 20240102"}, "", std::nullopt},
      {"keyword line without a date falls through", {"일자", "2024.5.6"}, "2024-05-06", 1},
      {"full-width digits cannot be read", {"20２４.03.05", "2024.０3.05"}, "", std::nullopt},
      {"no lines", {}, "", std::nullopt},
      {"Korean date with zeros", {"2025년 01월 18일"}, "2025-01-18", 0},
      {"two-digit year with the time glued to the day", {"24/09/0219:04"}, "2024-09-02", 0},
      {"a month first, as American slips print it", {"12/24/2024 7:45 PM"}, "2024-12-24", 0},
      {"a day first when the first number is above 12", {"24/12/2024"}, "2024-12-24", 0},
      {"English month first", {"Sep 10, 2024 3:05 PM"}, "2024-09-10", 0},
      {"English month in full", {"Date: September 9, 2024"}, "2024-09-09", 0},
      {"English day first", {"10 Sep 2024 18:22"}, "2024-09-10", 0},
      {"English date read without its blanks", {"Date:17Sep 202410:31 AM"}, "2024-09-17", 0},
      {"English month first without blanks", {"Sep 9,20249:05"}, "2024-09-09", 0},
      {"a longer number after the year is no date", {"Sep 9, 2024123"}, "", std::nullopt},
      {"issue date after the original on one line", {"당초 작성일자 2024-08-01 작성일자 2024-09-18"}, "2024-09-18", 0},
      {"issue date before the original on one line", {"작성일자 2024.09.18 당초 작성일자 2024.08.01"}, "2024-09-18", 0},
      {"boxed under 년 월 일", {"년 월 일 공란수", "2024 03 05 4"}, "2024-03-05", 1},
      {"side by side without the heading is no date", {"2024 03 05 4"}, "", std::nullopt},
  };
  // With the year held at 2025, "3월 5일" becomes 2025-03-05, 2026 is the last year accepted and
  // 2027 is refused. Under the real clock these rows would change their result as years pass.
  const auto clock = june_2025();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocDate d = find_doc_date(c.lines, clock);
    EXPECT_EQ(d.date, c.date);
    EXPECT_EQ(d.line, c.line);
  }
}

TEST(FindLabelledAmount, KeywordOrderBeforeLineOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string_view> keywords;
    std::optional<std::int64_t> amount;
    std::optional<std::size_t> line;
  };
  // Blanks inside a number are closed up, so "12, 000" reads as 12000, but a separate number
  // before a grouped one must not be glued to it: "합계 3 12,000" would otherwise become 312000 and
  // "합계 1 15,300" would become 115300.
  const Case cases[] = {
      {"earlier keyword wins over a lower row", {"합계금액 10,000", "합계 9,000"}, {"합계금액", "합계"}, 10000, 0},
      {"a minus keeps its sign", {"합계금액 -1,100,000"}, {"합계금액"}, -1100000, 0},
      {"a triangle is a minus", {"공급가액 △50,000"}, {"공급가액"}, -50000, 0},
      {"a rate is no amount", {"VAT 10%"}, {"VAT"}, std::nullopt, std::nullopt},
      {"blanks removed before the search", {"합 계 12, 000원"}, {"합계"}, 12000, 0},
      {"but a count before a grouped amount stays apart", {"합계 3 12,000"}, {"합계"}, 12000, 0},
      {"and so does any number before one", {"합계 1 15,300"}, {"합계"}, 15300, 0},
      {"last row first", {"합계 1,000", "합계 2,000"}, {"합계"}, 2000, 1},
      {"last number after the keyword", {"합계 2건 15,000"}, {"합계"}, 15000, 0},
      {"row without digits after the keyword", {"합계 1,000", "합계 원"}, {"합계"}, 1000, 0},
      {"fourteen digits are no amount", {"합계 12345678901234"}, {"합계"}, std::nullopt, std::nullopt},
      {"no keyword", {"품목 3"}, {"합계"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LabelledAmount a = find_labelled_amount(c.lines, c.keywords);
    EXPECT_EQ(a.amount, c.amount);
    EXPECT_EQ(a.line, c.line);
  }
}

// On one line with several labels, the rule of taking the last number after the keyword would give
// 291,500 for supply and VAT as well. The bounds end each label's reach at the next stop word,
// which yields 265000, 26500 and 291500.
TEST(FindLabelledAmount, EachLabelReachesOnlyToTheNextAndPassesOverNumbersOfThings) {
  // The same number stands in two of the rows below. Listed here as an id, it must not be taken as
  // the last number after 합계 or 결제금액, so both rows give 16650.
  const std::vector<std::string> ids = {"30026009"};
  const AmountBounds bounds{detail::kAmountStops, ids};
  // The keywords come from the shared tables and not from literals, so a change to a table or to
  // its order shows up in this test.
  const std::vector<std::string_view> supply(detail::kSupplyKeywords.begin(), detail::kSupplyKeywords.end());
  const std::vector<std::string_view> vat(detail::kVatKeywords.begin(), detail::kVatKeywords.end());
  const std::vector<std::string_view> total(detail::kTotalKeywords.begin(), detail::kTotalKeywords.end());
  struct Case {
    const char* line;
    std::optional<std::int64_t> supply, vat, total;
  };
  const Case cases[] = {
      {"공급가액 265,000원 부가세 26,500원 합계 291,500원", 265000, 26500, 291500},
      {"결제금액 12,000원 (부가세 1,090원 포함)", std::nullopt, 1090, 12000},
      {"합계(부가세포함) 11,000", std::nullopt, std::nullopt, 11000},
      {"결제금액 16,650 승인번호 30026009", std::nullopt, std::nullopt, 16650},
      {"합계 16,650 30026009", std::nullopt, std::nullopt, 16650},
      {"합계 3 12,000", std::nullopt, std::nullopt, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> lines = {c.line};
    // Only the total is searched in the line without its remark. In "결제금액 12,000원 (부가세 1,090원 포함)"
    // the VAT of 1090 stands inside the parentheses, so supply and VAT need the full line, while
    // the total must be 12000.
    const std::vector<std::string> for_total = {drop_included_remarks(c.line)};
    EXPECT_EQ(find_labelled_amount(lines, supply, bounds).amount, c.supply);
    EXPECT_EQ(find_labelled_amount(lines, vat, bounds).amount, c.vat);
    EXPECT_EQ(find_labelled_amount(for_total, total, bounds).amount, c.total);
  }
}

// A remark goes only when its parentheses are closed and it says 포함: "(원)" and "(현금)" stay, and an
// unclosed "(부가세 포함 11,000" is left whole, so its amount is not lost. The blank before a removed
// remark is kept.
TEST(DropIncludedRemarks, OnlyParenthesesThatSayIncluded) {
  const std::pair<const char*, const char*> cases[] = {
      {"결제금액 12,000원 (부가세 1,090원 포함)", "결제금액 12,000원 "},
      {"합계(VAT포함) 11,000 (현금)", "합계 11,000 (현금)"},
      {"합계 (원) 1,000", "합계 (원) 1,000"},
      {"합계 (부가세 포함 11,000", "합계 (부가세 포함 11,000"},
  };
  for (const auto& [line, kept] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(drop_included_remarks(line), kept);
  }
}

// The two readers differ in strictness. `parse_whole_amount` wants the text to be one well-formed
// amount, so it refuses "12,00" and a leading blank, while `parse_amount_digits` gathers the
// digits and gives 1200 for both "12,00" and " 1200". Both accept thirteen digits, refuse fourteen
// and refuse full-width digits. Zero is a real amount, distinct from an empty result.
TEST(AmountReaders, WholeAmountsAndDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> whole;
    std::optional<std::int64_t> digits;
  };
  const Case cases[] = {
      {"₩12,000원", 12000, 12000},
      {"12,00", std::nullopt, 1200},
      {"1,2345", std::nullopt, 12345},
      {"1.200", 1200, 1200},
      {" 1200", std::nullopt, 1200},
      {"\\₩￦500원원", 500, 500},
      {"85,000 원", 85000, 85000},
      {" 1200 원", std::nullopt, 1200},
      {"1,234.567", 1234567, 1234567},
      {"12345678901234", std::nullopt, std::nullopt},
      {"9999999999999", 9999999999999, 9999999999999},
      {"0", 0, 0},
      {"", std::nullopt, std::nullopt},
      {"원", std::nullopt, std::nullopt},
      {"１２", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_whole_amount(c.text), c.whole);
    EXPECT_EQ(parse_amount_digits(c.text), c.digits);
  }
}

TEST(AmountReaders, CentsAreRoundedIntoTheAmountNeverReadAsIt) {
  const std::vector<std::string_view> vat = {"VAT", "부가세"};
  struct Case {
    const char* line;
    std::optional<std::int64_t> labelled;  // after VAT or 부가세
    std::optional<std::int64_t> whole;     // the text after the label as one amount
  };
  const Case cases[] = {
      {"VAT 5,083.80", 5084, 5084},
      {"VAT 5,083.49", 5083, 5083},
      {"VAT 5,083.5", 5084, 5084},
      {"VAT 1,234,567.50", 1234568, 1234568},
      {"VAT 5083.80", 5084, 5084},
      {"VAT 0.49", 0, 0},
      {"부가세 1.200", 1200, 1200},          // a dot grouping thousands
      {"부가세 1,234.567", 1234567, 1234567},  // three digits after the dot: grouping too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> lines = {c.line};
    EXPECT_EQ(find_labelled_amount(lines, vat).amount, c.labelled);
    const std::string_view line = c.line;
    // Cuts off the label and the one blank after it: in "VAT 5,083.80" the blank is at index 3, so
    // the text from index 4 is passed. The blank has to go too, since `parse_whole_amount` refuses
    // a leading one. A case line therefore needs its first blank right after the label.
    EXPECT_EQ(parse_whole_amount(line.substr(line.find(' ') + 1)), c.whole);
  }
  const auto item = parse_line_item("Copy paper 2 4,500.00 9,000.00");
  // Ends the test here if nothing was read, because the lines below dereference the optional.
  ASSERT_TRUE(item);
  EXPECT_EQ(item->quantity, 2.0);
  EXPECT_EQ(item->unit_price, 4500);
  EXPECT_EQ(item->amount, 9000);
}

// Blanks do not hide a word or a business number ("합 계", "123 - 45 - 67890"), but letter case
// matters: "TEL 02-123-4567" is a summary line and "tel 02-123-4567" is not, which also shows that
// the phone number alone does not decide it.
TEST(IsSummaryLine, WordsDatesAndBusinessNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"주문번호 123", true},       {"아메리카노 2 9,000", false}, {"합 계 5,000", true},
      {"TEL 02-123-4567", true},    {"tel 02-123-4567", false},    {"2024. 3. 5", true},
      {"123 - 45 - 67890", true},   {"콜라 1,500", false},         {"부가세 포함", true},
  };
  for (const auto& [line, summary] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_summary_line(line), summary);
  }
}

// Missing values are worked out where the division comes out even: 9,000 for 2 gives a unit price
// of 4500, and 1,500 with 3,000 gives a quantity of 2. For 10,000 and 3 the unit price stays
// empty. A line whose name is empty once cleaned, such as "** 1,000", is no item. Grouping matters
// as well: eight bare digits are refused, yet 12,500,000 is an amount.
TEST(ParseLineItem, PatternWayThenTokenWay) {
  struct Case {
    const char* text;
    std::optional<records::LineItem> expected;
  };
  // Quantity and unit price may be empty in an expected item, but the amount is a plain integer: a
  // line without an amount is expected to give no item at all.
  const auto item = [](const char* name, std::optional<double> q, std::optional<std::int64_t> unit,
                       std::int64_t amount) { return records::LineItem{name, q, unit, amount}; };
  const Case cases[] = {
      {"아메리카노 2 4,500 9,000", item("아메리카노", 2, 4500, 9000)},
      {"아메리카노 x2 9,000", item("아메리카노", 2, 4500, 9000)},
      {"라떼 3잔 10,000", item("라떼", 3, std::nullopt, 10000)},
      {"콜라2병 3,000", item("콜라", 2, 1500, 3000)},
      {"콜라2병 1500 3000", item("콜라", 2, 1500, 3000)},
      {"봉투 100", item("봉투", std::nullopt, std::nullopt, 100)},
      {"  김밥 * 2 6,000원 ", item("김밥", 2, 3000, 6000)},
      {"생수 1,500 3,000", item("생수", 2, 1500, 3000)},
      {"물 0.5 1000", item("물", 0.5, std::nullopt, 1000)},
      {"우유 ２ 3,000", item("우유 ２", std::nullopt, std::nullopt, 3000)},
      {"1,000 2,000", std::nullopt},
      {"12345", std::nullopt},
      {"신한 30026009", std::nullopt},  // a bare run of eight digits numbers something, it costs nothing
      {"노트북 12,500,000", item("노트북", std::nullopt, std::nullopt, 12500000)},
      {"** 1,000", std::nullopt},
      {"", std::nullopt},
      {"짜장면 외 1건", std::nullopt},  // a count of further items, no amount
      {"볼펜 500 10 5,000", item("볼펜", 10, 500, 5000)},  // the larger bare number is the price
      {"볼펜 10 500 5,000", item("볼펜", 10, 500, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_line_item(c.text);
    // A mismatch here leaves the whole test, so later rows do not run. Past this check both sides
    // are present or both are empty, which makes the single test of `got` enough before the
    // dereferences.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.expected->name);
    EXPECT_EQ(got->quantity, c.expected->quantity);
    EXPECT_EQ(got->unit_price, c.expected->unit_price);
    EXPECT_EQ(got->amount, c.expected->amount);
  }
}

// The minus decides: "할인 2,000" is refused although it says discount. A hyphen, the mathematical
// minus sign and △ all count, and the amount comes back negative, so "△300" gives -300. Totals and
// supply amounts with a minus are not discounts, nor are hyphens that stand apart from the
// numbers, as in "- 2 / 2 -".
TEST(ParseDiscountLine, AnyWordingWithAMinusButNoSettlingLine) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"프로모션 할인 -1,000", -1000}, {"제휴카드 할인 -500", -500}, {"쿠폰 -2,000", -2000},
      {"통신사 제휴 −1,500", -1500},  {"에누리 △300", -300},      {"합계 -55,000", std::nullopt},
      {"공급가액 -50,000", std::nullopt}, {"- 2 / 2 -", std::nullopt}, {"할인 2,000", std::nullopt},
  };
  for (const auto& [text, amount] : cases) {
    SCOPED_TRACE(text);
    const auto got = parse_discount_line(text);
    ASSERT_EQ(got.has_value(), amount.has_value());
    if (got) {
      EXPECT_EQ(got->amount, amount);
    }
  }
}

// Marks are stripped at the end of a name and kept inside it, as in "A*B". The digit reader
// replaces look-alike letters one by one without regard to their neighbours (O to 0, S to 5, B to
// 8), so it would alter ordinary Latin words too; hyphens and Korean letters pass through.
TEST(TextNormalisers, NamesAndOcrDigits) {
  EXPECT_EQ(clean_item_name("김밥 *:"), "김밥");
  EXPECT_EQ(clean_item_name(" 떡볶이 _＊· "), "떡볶이");
  EXPECT_EQ(clean_item_name("A*B"), "A*B");
  EXPECT_EQ(normalize_ocr_digits("1O2-3S-4567B"), "102-35-45678");
  EXPECT_EQ(normalize_ocr_digits("DQoIil|sZz가"), "0001111522가");
}

// Every reader on many threads at once, from a process that has compiled no pattern yet: the
// one-time compilation must neither race nor run twice (ctest runs each test in its own process).
TEST(ValueReaders, GiveTheSameResultsOnManyThreadsFromAColdStart) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 50;
  const auto clock = june_2025();
  // Holds every thread until all 16 have arrived, so that their first calls overlap. Without it
  // the early threads could finish the one-time compilation before the others had started.
  std::latch start(kThreads);
  // One counter per thread, so no lock is needed: different elements of a vector of int may be
  // written at the same time, which would not hold for a vector of bool.
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; the other captures are
    // references and stay valid because the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::vector<std::string> lines = {"2024.03.05", "작성일 2023-12-31", "합계 3 12,000"};
      const std::string_view keys[] = {"합계"};
      for (int i = 0; i < kRounds; ++i) {
        int bad = 0;
        bad += find_doc_date(lines, clock).date != "2023-12-31";
        bad += find_labelled_amount(lines, keys).amount != 12000;
        // An empty optional compares unequal to a number, so a failed read counts as a fault just
        // like a wrong value.
        bad += parse_whole_amount("₩12,000원") != 12000;
        bad += !is_summary_line("주문번호 123");
        const auto item = parse_line_item("콜라2병 1500 3000");
        bad += !item || item->unit_price != 1500;
        const auto pattern_item = parse_line_item("아메리카노 x2 9,000");
        bad += !pattern_item || pattern_item->quantity != 2.0;
        bad += !text::has_alphabetic("가");
        faults[static_cast<std::size_t>(t)] += bad;
      }
    });
  }
  // The counters may be read only after the joins, which also make the threads' writes visible
  // here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace velmora::extract
