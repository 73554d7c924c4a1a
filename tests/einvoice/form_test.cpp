/*
 * Checks the reading of a tax invoice form from OCR lines, from whole pages down to the helpers
 * that group lines into rows, find labels and join cells. Positions are fractions of the page, and
 * a line's place decides its row, its side and its column. Many page tests start from the
 * etax_grid fixture, change a few lines and read it again, with the untouched values as controls.
 * The helper tests build their rows by hand with numbers close to the gaps they pin, so moving a
 * coordinate slightly can change what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "einvoice/form.hpp"
#include "support/ocr_fixtures.hpp"
#include "util/json.hpp"

namespace velmora::einvoice {
namespace {

using records::ExtractedFields;
using records::ProcessResult;
using records::OcrLine;

// Goes through write_process_result and takes the "fields" member out again, so the golden files
// are compared with the JSON the program writes. A page that is no form gives "null", which a
// golden file can hold as well.
std::string fields_json(const std::optional<ExtractedFields>& f) {
  if (!f) return "null";
  ProcessResult r;
  r.fields = *f;
  std::string out;
  write_process_result(r, out);
  return json::dump(json::parse_strict(out)->at("fields"));
}

// A box 0.016 tall around the centre yc, with a score of 0.9: yc 0.5 gives 0.492 to 0.508. Tests
// that compare y1 have to allow for the 0.008 above the centre.
OcrLine line(std::string text, float x1, float yc, float x2) { return {std::move(text), 0.9f, x1, yc - 0.008f, x2, yc + 0.008f}; }

// The default centre puts cells on one row, so a test names yc just where rows matter.
FormCell cell(std::string text, float x1, float x2, float yc = 0.5f) { return {std::move(text), x1, x2, yc}; }

TEST(TaxInvoiceForm, ReadsTheFixturePagesAsGolden) {
  const auto names = testing::ocr_fixtures_with("form");
  // Without this floor, an empty fixture folder would let the loop run zero times and the test
  // pass.
  ASSERT_GE(names.size(), 4u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto lines = testing::read_ocr_fixture(name);
    const json::Json expected = testing::read_json_file(testing::ocr_fixture_dir() / (name + ".form.json"));
    EXPECT_EQ(fields_json(read_tax_invoice_form(lines)), json::dump(expected));
  }
}

// The grid page with one line's text replaced, or lines added.
std::vector<OcrLine> grid_with(const std::string& old_text, const std::string& new_text) {
  auto lines = testing::read_ocr_fixture("etax_grid");
  for (OcrLine& l : lines) {
    // The whole text must be equal, and each line that matches is changed. With "" for both
    // arguments the page stays as it is, which the first case below uses as its control.
    if (l.text == old_text) l.text = new_text;
  }
  return lines;
}

TEST(TaxInvoiceForm, IsAFormOnlyWithAllThreeHeadings) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    bool form;
  };
  auto split_label = testing::read_ocr_fixture("etax_grid");
  // "승인" ends the top row and "번호" starts the next, so the page's text still runs on.
  for (OcrLine& l : split_label) {
    if (l.text != "승인번호") continue;
    l.text = "승인";
    // At 0.975 the piece is the last of its row, and "번호" at 0.01 is the first of the next. Joined
    // row by row without blanks, the page then still holds "승인번호".
    l.x1 = 0.975f;
    l.x2 = 0.99f;
  }
  split_label.push_back(line("번호", 0.01f, 0.07f, 0.04f));
  const Case cases[] = {
      {"the grid page", grid_with("", ""), true},
      {"no 계산서", grid_with("전자세금계산서", "전자 거래명세"), false},
      {"no 승인번호", grid_with("승인번호", "승인 No"), false},
      {"no 작성일자", grid_with("작성일자", "작성 일"), false},
      {"승인번호 split over two rows", split_label, true},
      {"no lines", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Being a form is judged by the three words in the page's joined text; a page without lines
    // has none of them and gives no value.
    EXPECT_EQ(read_tax_invoice_form(c.lines).has_value(), c.form);
  }
  // The split label counts for the page but is not found as a label: no approval number, and the
  // party blocks start from the top of the page.
  const auto split = read_tax_invoice_form(split_label);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->approval_no, "");
  EXPECT_EQ(split->biz_no, "123-45-67890");
}

TEST(TaxInvoiceForm, ReadsRegistrationNumbersWrittenAnyWay) {
  struct Case {
    const char* printed;
    const char* expected;
  };
  // The digits must fall into groups of 3, 2 and 5 with at most one separator between them.
  // "12-345-67890" has ten digits but the wrong groups, and "123--45-67890" has two dashes in a
  // row; both give an empty number, not a guess.
  const Case cases[] = {
      {"123 45 67890", "123-45-67890"}, {"123-45-67890", "123-45-67890"}, {"1234567890", "123-45-67890"},
      {"12-345-67890", ""},             {"123--45-67890", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const auto f = read_tax_invoice_form(grid_with("123-45-67890", c.printed));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->biz_no, c.expected);
    // The buyer's number was not touched, so a bad supplier number must not pull it over or clear
    // it.
    EXPECT_EQ(f->buyer_biz_no, "220-81-62517");
  }
  // Digits of a corrected invoice's original approval number printed above the block are no
  // registration number.
  auto lines = testing::read_ocr_fixture("etax_grid");
  lines.push_back(line("환입 (당초 승인번호 20250820-41000098-2b7q1c0d)", 0.05f, 0.075f, 0.45f));
  const auto f = read_tax_invoice_form(lines);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->biz_no, "123-45-67890");
}

TEST(TaxInvoiceForm, AmountsAndTotals) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replaced;
    // No value means the amount could not be read, which is not the same as 0.
    std::optional<std::int64_t> supply, vat, total;
  };
  // The largest value is 9223372036854775807. A "0" appended makes it ten times too big to read,
  // while the value itself is readable but overflows once 6000 of tax is added.
  const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
  // A printed total wins over the sum, so 70,000 stays beside 60000 + 6000. The sum steps in when
  // the total has no readable number and both parts are there; without the tax, the supply alone
  // is not taken as the total. A leading "-", "△" or "−" makes an amount negative, but a dash
  // between digits is ignored. The least 64-bit number has a magnitude one above the largest
  // positive value, so it is lost if the digits are read first and negated afterwards.
  const Case cases[] = {
      {"read as printed", {}, 60000, 6000, 66000},
      {"a read total stays even when it differs", {{"66,000", "70,000"}}, 60000, 6000, 70000},
      {"no readable total: the sum", {{"66,000", "합계"}}, 60000, 6000, 66000},
      {"no total and no tax: none", {{"66,000", "-"}, {"6,000", ""}}, 60000, std::nullopt, std::nullopt},
      {"credit signs", {{"60,000", "- 60,000"}, {"6,000", "△6,000"}, {"66,000", "−66,000"}}, -60000, -6000, -66000},
      {"a minus inside the number is no sign", {{"60,000", "60-000"}}, 60000, 6000, 66000},
      {"beyond 64 bits: none", {{"60,000", max + "0"}}, std::nullopt, 6000, 66000},
      {"a sum beyond 64 bits: no total", {{"60,000", max}, {"66,000", "합계"}}, std::numeric_limits<std::int64_t>::max(), 6000,
       std::nullopt},
      {"the least 64-bit number", {{"60,000", "-9223372036854775808"}}, std::numeric_limits<std::int64_t>::min(), 6000, 66000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = testing::read_ocr_fixture("etax_grid");
    for (const auto& [from, to] : c.replaced) {
      for (OcrLine& l : lines) {
        // Only the value band under the headings, not the item rows.
        if (l.text == from && l.y1 > 0.3f && (l.y1 < 0.35f || l.y1 > 0.8f)) l.text = to;
      }
    }
    const auto f = read_tax_invoice_form(lines);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->supply_amount, c.supply);
    EXPECT_EQ(f->vat_amount, c.vat);
    EXPECT_EQ(f->total_amount, c.total);
  }
}

// Amounts printed beside their labels on a row of their own, the items' heading right under it:
// the count under 세액's label is no tax.
TEST(TaxInvoiceForm, AmountsBesideTheirLabelsAboveTheItems) {
  // Rows lie about 0.015 apart. The label box "세액 22,500" spans 0.35 to 0.43, and the count "9" at
  // 0.391 to 0.397 lies straight below it, two rows down. A reader that looks under the label
  // before looking in its own text would report a tax of 9.
  const std::vector<OcrLine> lines = {
      line("전자세금계산서", 0.40f, 0.03f, 0.60f),          line("승인번호", 0.55f, 0.05f, 0.62f),
      line("20230913-41000012-75079170", 0.65f, 0.05f, 0.90f), line("등록번호", 0.06f, 0.08f, 0.13f),
      line("902-51-95302", 0.16f, 0.08f, 0.30f),            line("등록번호", 0.52f, 0.08f, 0.59f),
      line("834-96-94321", 0.62f, 0.08f, 0.76f),            line("상호", 0.06f, 0.10f, 0.09f),
      line("㈜새봄물산", 0.16f, 0.10f, 0.25f),              line("상호", 0.52f, 0.10f, 0.55f),
      line("은하수물산", 0.62f, 0.10f, 0.71f),              line("작성일자 2023년 09월 13일", 0.06f, 0.131f, 0.24f),
      line("공급가액 225,000", 0.06f, 0.146f, 0.18f),       line("세액 22,500", 0.35f, 0.146f, 0.43f),
      line("월일 품목", 0.06f, 0.161f, 0.16f),              line("규격", 0.31f, 0.161f, 0.34f),
      line("수량", 0.38f, 0.161f, 0.41f),                   line("단가", 0.45f, 0.161f, 0.48f),
      line("공급가액", 0.57f, 0.161f, 0.62f),               line("세액", 0.70f, 0.161f, 0.73f),
      line("09", 0.06f, 0.175f, 0.08f),                     line("13", 0.09f, 0.175f, 0.11f),
      line("복사용지 A4", 0.13f, 0.175f, 0.21f),            line("9", 0.391f, 0.175f, 0.397f),
      line("25,000", 0.45f, 0.175f, 0.49f),                 line("225,000", 0.57f, 0.175f, 0.62f),
      line("22,500", 0.70f, 0.175f, 0.745f),                line("합계금액 247,500", 0.06f, 0.19f, 0.18f),
  };
  const auto f = read_tax_invoice_form(lines);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->supply_amount, 225000);
  EXPECT_EQ(f->vat_amount, 22500);
}

// A value is the cell under its heading (with a piece the recogniser cut off it), never every
// digit that fell into the band.
TEST(TaxInvoiceForm, AnAmountIsTheCellUnderItsHeading) {
  struct Case {
    const char* name;
    std::vector<OcrLine> added;
    // The tax is not compared here, since the stray marks are set near the supply amount and the
    // total.
    std::optional<std::int64_t> supply, total;
  };
  // Joining the digits of the band would turn 60,000 and a stray "1" into 600001. The first mark
  // is on the value's own row but to its right, the second is 0.013 lower and within the value's
  // width.
  const Case cases[] = {
      {"a stray mark beside the value", {line("1", 0.41f, 0.32f, 0.42f)}, 60000, 66000},
      {"a stray mark below it", {line("1", 0.33f, 0.333f, 0.34f)}, 60000, 66000},
      {"a stray beside the total", {line("7", 0.17f, 0.82f, 0.18f)}, 60000, 66000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = testing::read_ocr_fixture("etax_grid");
    lines.insert(lines.end(), c.added.begin(), c.added.end());
    const auto f = read_tax_invoice_form(lines);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->supply_amount, c.supply);
    EXPECT_EQ(f->total_amount, c.total);
  }
  // "60,000" read as two touching boxes is still one value.
  auto cut = testing::read_ocr_fixture("etax_grid");
  for (OcrLine& l : cut) {
    // The height check keeps the cut to the value band, leaving item rows further down as they
    // are.
    if (l.text == "60,000" && l.y1 < 0.35f) {
      l.text = "60,";
      l.x2 = 0.34f;
    }
  }
  // The gap between the pieces is 0.003, from 0.34 to 0.343, and both lie at the same height.
  // "60," and "000" must join before parsing, or the amount would be 60.
  cut.push_back({"000", 0.9f, 0.343f, 0.312f, 0.4f, 0.328f});
  const auto f = read_tax_invoice_form(cut);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->supply_amount, 60000);
}

TEST(TaxInvoiceForm, ItemCellsFallToTheColumnOfTheirKind) {
  struct Case {
    const char* name;
    // The line to replace is found by its text and height; the new one replaces it whole, with its
    // own position.
    OcrLine from, to;
    const char* item;  // name|quantity|amount of the second item
  };
  // Position alone does not settle the column; the kind of text counts too. A "펜" far left of the
  // old name is still a name, and "퍼티 20kg" keeps its digits as part of the name. A unit after a
  // count is dropped, so "2개" gives 2, and leading day cells are cut from "01 05 _ 토너". In the
  // last case the price moves from 0.52 to 0.455, near the count at 0.44, and the count must stay
  // 2.
  const Case cases[] = {
      {"a short name at the left of a wide 품목 column", line("토너", 0.15f, 0.48f, 0.25f), line("펜", 0.105f, 0.48f, 0.118f),
       "펜|2|50000"},
      {"a returned count keeps its minus", line("2", 0.44f, 0.48f, 0.45f), line("-2", 0.435f, 0.48f, 0.45f),
       "토너|-2|50000"},
      {"a name as wide as its column", line("토너", 0.15f, 0.48f, 0.25f), line("토너 카트리지", 0.15f, 0.48f, 0.25f),
       "토너 카트리지|2|50000"},
      {"a name holding a size, left of its column", line("토너", 0.15f, 0.48f, 0.25f), line("퍼티 20kg", 0.105f, 0.48f, 0.135f),
       "퍼티 20kg|2|50000"},
      {"a count with its unit", line("2", 0.44f, 0.48f, 0.45f), line("2개", 0.435f, 0.48f, 0.455f), "토너|2|50000"},
      {"a name read as one line with the day columns before it", line("토너", 0.15f, 0.48f, 0.25f),
       line("01 05 _ 토너", 0.05f, 0.48f, 0.25f), "토너|2|50000"},
      {"a price a tab stop set under the count's heading", line("25,000", 0.52f, 0.48f, 0.57f),
       line("25,000", 0.455f, 0.48f, 0.49f), "토너|2|50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = testing::read_ocr_fixture("etax_grid");
    for (OcrLine& l : lines) {
      // The height is compared as well because short texts such as "2" may stand on other rows;
      // 0.005 is narrow enough to stay on this one.
      if (l.text == c.from.text && std::abs(l.y1 - c.from.y1) < 0.005f) l = c.to;
    }
    const auto f = read_tax_invoice_form(lines);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->items.size(), 2u);
    const records::LineItem& i = f->items[1];
    // A missing number prints as 0, so a lost count shows up as "토너|0|50000" instead of stopping
    // the test.
    EXPECT_EQ(fmt::format("{}|{}|{}", i.name, i.quantity.value_or(0), i.amount.value_or(0)), c.item);
  }
}

TEST(TaxInvoiceForm, ANameReadAsOneRunWithTheRepresentativesLabel) {
  auto lines = testing::read_ocr_fixture("etax_grid");
  // Takes away the buyer's separate name and label, which the joined line below replaces. The
  // check on x1 keeps the supplier's "성명" in the left half.
  std::erase_if(lines, [](const OcrLine& l) { return l.text == "다라마트" || (l.text == "성명" && l.x1 > 0.5f); });
  lines.push_back(line("주식회사 다라마트 성명", 0.61f, 0.14f, 0.84f));
  const auto f = read_tax_invoice_form(lines);
  ASSERT_TRUE(f);
  // The label is cut off the end of the run, while the blank inside the company name stays.
  EXPECT_EQ(f->buyer_name, "주식회사 다라마트");
  EXPECT_EQ(f->vendor, "(주)가나다상사");
}

TEST(TaxInvoiceForm, ItemsNeedAHeadingRowWithBothLabels) {
  const auto none = read_tax_invoice_form(grid_with("품목", "품 명"));
  ASSERT_TRUE(none);
  // Without the item heading the page is still a form; it just has no items.
  EXPECT_TRUE(none->items.empty());
  // Changes the first item's count to a fraction, which must be kept and not rounded.
  const auto quantity = read_tax_invoice_form(grid_with("10", "1.5"));
  ASSERT_TRUE(quantity);
  ASSERT_EQ(quantity->items.size(), 2u);
  EXPECT_EQ(quantity->items[0].quantity, 1.5);
}

TEST(FindLabelSpan, MatchesCharactersAcrossCellsAndBlanks) {
  // Without blanks the row reads "공급가액세액공급가액", so a label may begin in one cell and end in
  // another, and it occurs twice.
  const std::vector<FormCell> row = {cell("공 급", 0.1f, 0.2f), cell("가액", 0.21f, 0.3f), cell("세액", 0.4f, 0.5f),
                                     cell("공급가액", 0.6f, 0.7f)};
  struct Case {
    const char* label;
    // Matches starting left of this position are passed over.
    float from;
    std::optional<std::pair<float, float>> span;
  };
  // The span runs from the left edge of the first cell touched to the right edge of the last, even
  // if the label fills just part of them: "액세" takes the end of one cell and the start of the
  // next, giving 0.21 to 0.5. Starting at 0.15 skips the first match and finds the one at 0.6. A
  // start of 0.10009 still accepts the cell at 0.1, so rounding does not lose it, but 0.61 is too
  // far past 0.6. A blank label matches nothing.
  const Case cases[] = {
      {"공급가액", 0.0f, std::pair{0.1f, 0.3f}},  {"공급 가액", 0.0f, std::pair{0.1f, 0.3f}},
      {"액세", 0.0f, std::pair{0.21f, 0.5f}},      {"공급가액", 0.15f, std::pair{0.6f, 0.7f}},
      {"공급가액", 0.10009f, std::pair{0.1f, 0.3f}}, {"공급가액", 0.61f, std::nullopt},
      {"비고", 0.0f, std::nullopt},               {" ", 0.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " from " + std::to_string(c.from));
    const auto found = find_label_span(row, c.label, c.from);
    ASSERT_EQ(found.has_value(), c.span.has_value());
    if (!found) continue;
    EXPECT_FLOAT_EQ(found->x_start, c.span->first);
    EXPECT_FLOAT_EQ(found->x_end, c.span->second);
  }
}

TEST(FindLabel, LooksOnTheAskedHalfRowByRow) {
  const std::vector<OcrLine> lines = {line("상호", 0.05f, 0.1f, 0.09f), line("상호", 0.55f, 0.1f, 0.59f),
                                      line("상호", 0.7f, 0.2f, 0.74f)};
  const auto rows = form_rows(lines);
  ASSERT_EQ(rows.size(), 2u);
  const auto left = find_label(rows, "상호", FormSide::kLeft);
  const auto right = find_label(rows, "상호", FormSide::kRight);
  ASSERT_TRUE(left && right);
  EXPECT_FLOAT_EQ(left->x_start, 0.05f);
  // Two labels stand in the right half; the one in the upper row wins over the one at 0.7 below
  // it.
  EXPECT_EQ(right->row, 0u);
  EXPECT_FLOAT_EQ(right->x_start, 0.55f);
  // With nothing in the left half the search gives no value; it does not fall back to the other
  // side.
  EXPECT_FALSE(find_label(form_rows(std::vector<OcrLine>{lines[1]}), "상호", FormSide::kLeft));
}

TEST(FindLabel, EndsOnBoxesThatGoNowhere) {
  // A right edge left of the left edge, and an edge that is not a number, would be found again
  // and again by a search that restarts at the right edge.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both boxes start right of the middle, at 0.9 and 0.7, so the search of the left half has to
  // reject them and move on. Coming back at all is part of what is tested.
  const std::vector<OcrLine> lines = {{"상호", 0.9f, 0.9f, 0.1f, 0.6f, 0.11f}, {"상호", 0.9f, 0.7f, 0.5f, nan, 0.52f}};
  EXPECT_FALSE(find_label(form_rows(lines), "상호", FormSide::kLeft));
}

TEST(FormRows, GroupsByCentreWithinTheGap) {
  // Thin lines: the gap of 0.004 decides.
  const auto thin = [](std::string text, float x1, float yc, float x2) -> OcrLine {
    return {std::move(text), 0.9f, x1, yc - 0.002f, x2, yc + 0.002f};
  };
  // Given out of order on purpose: rows are sorted from the top and cells from the left. "b" is
  // 0.003 from "a" and joins its row. "c" is just 0.0011 from "b", but the distance is taken from
  // the row's first cell, so rows cannot grow by small steps.
  const std::vector<OcrLine> lines = {thin("b", 0.5f, 0.1030f, 0.6f), thin("a", 0.1f, 0.1f, 0.2f),
                                      thin("c", 0.3f, 0.1041f, 0.4f), thin("d", 0.1f, 0.2f, 0.2f)};
  const auto rows = form_rows(lines);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(rows[0][0].text, "a");
  EXPECT_EQ(rows[0][1].text, "b");
  EXPECT_EQ(rows[1][0].text, "c");  // 0.0041 from the row's first cell: a row of its own
  EXPECT_EQ(rows[2][0].text, "d");
  EXPECT_EQ(compact_form_text(rows), "abcd");
  // Lines 0.016 tall drift further on a scan and still share their row; the next line does not.
  const std::vector<OcrLine> tall_lines = {line("a", 0.1f, 0.1f, 0.2f), line("c", 0.3f, 0.1055f, 0.4f),
                                           line("d", 0.1f, 0.12f, 0.2f)};
  // The centres 0.1 and 0.1055 are 0.0055 apart, more than the 0.004 that parts thin lines, so the
  // allowed gap grows with the height of the lines. The next line is 0.02 away and starts a new
  // row.
  const auto tall = form_rows(tall_lines);
  ASSERT_EQ(tall.size(), 2u);
  EXPECT_EQ(tall[0].size(), 2u);
}

TEST(GroupRowsByY, JoinsRowsAndWideGapsWithOneBlank) {
  struct Case {
    const char* name;
    std::vector<FormCell> cells;
    const char* text;
  };
  // A gap of 0.005 between cells adds nothing and one of 0.007 adds a blank, so the limit lies
  // between them. The second case also gives its cells from right to left, and the third its rows
  // from bottom to top; position sets the order, not the input.
  const Case cases[] = {
      {"close cells run together", {cell("다라", 0.1f, 0.2f), cell("마트", 0.205f, 0.3f)}, "다라마트"},
      {"a wide gap is a blank", {cell("마트", 0.207f, 0.3f), cell("다라", 0.1f, 0.2f)}, "다라 마트"},
      {"rows from the top", {cell("둘", 0.1f, 0.2f, 0.6f), cell("하나", 0.5f, 0.6f, 0.1f)}, "하나 둘"},
      {"an empty first row adds no blank", {cell("", 0.1f, 0.2f, 0.1f), cell("둘", 0.1f, 0.2f, 0.6f)}, "둘"},
      {"trimmed", {cell("  가 ", 0.1f, 0.2f)}, "가"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_rows_by_y(c.cells), c.text);
  }
}

TEST(NormalizeDateText, ReadsDigitsOrDigitRuns) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // With eight or more digits at the start, the first eight are the date and the rest, such as a
  // time, is dropped. Otherwise three runs of digits are taken as year, month and day and padded,
  // so "2024.1.5" becomes "2024-01-05". Text that gives no acceptable date comes back trimmed but
  // otherwise as written: month 13, the year 1900 and the six digits "240105" are left alone.
  const Case cases[] = {
      {"20240105", "2024-01-05"},    {" 2024 01 05 ", "2024-01-05"}, {"202401051234", "2024-01-05"},
      {"2024.1.5", "2024-01-05"},    {"2024-01-05", "2024-01-05"},   {"2024/13/05", "2024/13/05"},
      {"240105", "240105"},          {"1900.01.05", "1900.01.05"},   {"2024년 1월 5일", "2024-01-05"},
      {"", ""},                      {"  날짜 ", "날짜"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_date_text(c.text), c.expected);
  }
}

}  // namespace
}  // namespace velmora::einvoice
