// The pages of a PDF as the documents they hold: a statement over two pages is one document with
// its printed total; a PDF of one receipt per page stays one document per page.
#include "extract/pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extract/fields.hpp"
#include "support/fixed_clock.hpp"

namespace velmora::extract {
namespace {

using records::ExtractedFields;

// Lines of quantity 1 whose unit price is the amount, so they add up to n * amount: items(21,
// 23'000) makes 483,000.
std::vector<records::LineItem> items(int n, std::int64_t amount) {
  std::vector<records::LineItem> out;
  for (int i = 0; i < n; ++i) out.push_back({"품목 " + std::to_string(i + 1), 1.0, amount, amount});
  return out;
}

// Has neither items nor a total, so the cases add what they need. Vendor, business number and date
// matter for the joining, and the tests below change them one at a time.
ExtractedFields with_header() {
  ExtractedFields f;
  f.doc_type = "거래명세서";
  f.vendor = "한빛상사";
  f.biz_no = "123-45-67891";
  f.doc_date = "2024-03-05";
  return f;
}

// A page on which no title was read has the kind kOther, not an empty string. A join has to see
// past that value to take the kind from another page.
ExtractedFields untitled() {
  ExtractedFields f;
  f.doc_type = std::string(records::doc_type::kOther);
  return f;
}

// A page going on with item lines, as a continuation would.
ExtractedFields with_items(ExtractedFields f) {
  f.items = items(1, 1'000);
  return f;
}

// The value, the low-confidence entry and the fallback warning belong together and mark a total as
// made up. with_total sets the value alone, which makes it a printed one, so leaving out a mark
// here would blur the two.
ExtractedFields total_made_up(ExtractedFields f, std::int64_t total) {
  f.total_amount = total;
  f.low_confidence.emplace_back("total_amount");
  f.warnings.emplace_back(kFallbackWarning);
  return f;
}

ExtractedFields with_total(ExtractedFields f, std::int64_t total) {
  f.total_amount = total;
  return f;
}

// Four days after the header's date, so that date lies in the past when a joined document is
// checked.
const testing::FixedClock kClock{testing::local_noon(2024, 3, 9)};

TEST(DocumentPages, AStatementOverTwoPagesIsOneDocumentWithItsPrintedTotal) {
  ExtractedFields first = with_header();
  first.items = items(21, 23'000);
  ExtractedFields second = untitled();
  // 21 * 23,000 + 21 * 20,000 = 483,000 + 420,000 = 903,000, the supply set here; with the tax of
  // 90,300 it makes 993,300. This page's items alone fall short of the supply, so the sums work
  // out only for the joined document.
  second.items = items(21, 20'000);
  second.supply_amount = 903'000;
  second.vat_amount = 90'300;
  second.total_amount = 993'300;
  const auto runs = join_document_pages({total_made_up(first, 483'000), second}, kClock);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 0u);
  EXPECT_EQ(runs[0].last, 1u);
  const ExtractedFields& doc = runs[0].fields;
  EXPECT_EQ(doc.vendor, "한빛상사");
  EXPECT_EQ(doc.doc_type, "거래명세서");
  EXPECT_EQ(doc.doc_date, "2024-03-05");
  EXPECT_EQ(doc.total_amount, 993'300);
  EXPECT_EQ(doc.supply_amount, 903'000);
  EXPECT_EQ(doc.items.size(), 42u);
  // Checked again as one document: the made-up total's warning is gone and the items make up the supply.
  EXPECT_EQ(doc.warnings, std::vector<std::string>{}) << doc.warnings.front();
  EXPECT_EQ(doc.suspects, std::vector<std::string>{});
}

TEST(DocumentPages, PagesWithATotalOrAHeaderOfTheirOwnStayApart) {
  ExtractedFields other_vendor = with_items(untitled());
  other_vendor.vendor = "다른 가게";
  ExtractedFields receipt_title = with_items(untitled());
  receipt_title.doc_type = "영수증";
  // 1,000 + 100 = 1,100: the total follows from amounts printed on the page itself, so the page
  // counts as closed although total_made_up marks it.
  ExtractedFields with_supply = with_header();
  with_supply.supply_amount = 1'000;
  with_supply.vat_amount = 100;
  struct Case {
    const char* name;
    std::vector<ExtractedFields> pages;
    // One entry per expected document, so comparing the lists also checks how many there are.
    // nullopt is a document left without a total, as when a made-up one is withdrawn because
    // another document follows.
    std::vector<std::optional<std::int64_t>> totals;
  };
  const Case cases[] = {
      {"one receipt per page", {with_total(with_header(), 10'000), with_total(with_items(untitled()), 20'000)}, {10'000, 20'000}},
      {"no total read, then a page with its own vendor",
       {total_made_up(with_header(), 10'000), with_total(other_vendor, 7'000)},
       {std::nullopt, 7'000}},
      {"a page with a title of its own", {with_header(), with_total(receipt_title, 3'000)}, {std::nullopt, 3'000}},
      {"a total from printed supply and VAT is the page's own",
       {total_made_up(with_supply, 1'100), with_total(with_items(untitled()), 2'000)},
       {1'100, 2'000}},
      {"a single page keeps its made-up total", {total_made_up(with_header(), 4'000)}, {4'000}},
      {"pages without items or totals (plain text pages)", {untitled(), untitled(), untitled()},
       {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runs = join_document_pages(c.pages, kClock);
    std::vector<std::optional<std::int64_t>> totals;
    for (const PageRun& run : runs) totals.push_back(run.fields.total_amount);
    EXPECT_EQ(totals, c.totals);
  }
}

// Statements print their header on every page: the pages of one vendor join until a printed total.
TEST(DocumentPages, APageRepeatingTheHeaderOfTheSameVendorGoesOnUntilAPrintedTotal) {
  // From here to title_unread each page differs from with_header in one point besides its item:
  // another business number or date keeps pages apart, while a respaced or misread name or an
  // unread title does not.
  ExtractedFields other_biz = with_items(with_header());
  other_biz.biz_no = "220-81-62517";
  ExtractedFields other_date = with_items(with_header());
  other_date.doc_date = "2024-03-06";
  ExtractedFields respaced = with_items(with_header());
  respaced.vendor = "한빛 상사";
  ExtractedFields misread_name = with_items(with_header());
  misread_name.vendor = "한빚상사";  // the business number agrees
  ExtractedFields title_unread = with_items(with_header());  // a picture's title misread
  title_unread.doc_type = std::string(records::doc_type::kOther);
  ExtractedFields carried = with_header();  // "전페이지 이월" read as an item line
  // The carried line has an amount but no quantity or unit price. Its 1,000 is the first page's
  // item again, so the joined document leaves it out: 1,000 + 3,000 = 4,000 from two items, not
  // 5,000 from three.
  carried.items = {{"전페이지 이월", std::nullopt, std::nullopt, 1'000}, {"품목 9", 1.0, 3'000, 3'000}};
  struct Case {
    const char* name;
    std::vector<ExtractedFields> pages;
    std::vector<std::optional<std::int64_t>> totals;
    std::vector<std::size_t> items;  // per document
  };
  const Case cases[] = {
      {"three pages, the total on the last",
       {total_made_up(with_items(with_header()), 1'000), total_made_up(with_items(with_header()), 1'000),
        with_total(with_items(with_header()), 3'000)},
       {3'000},
       {3}},
      {"no page prints a total: the items of all make it up",
       {total_made_up(with_items(with_header()), 1'000), total_made_up(with_items(with_header()), 1'000)},
       {2'000},
       {2}},
      {"a page with no total of its own, then the closing page", {with_items(with_header()), with_total(with_items(with_header()), 2'000)}, {2'000}, {2}},
      {"the name spaced otherwise", {with_items(with_header()), with_total(respaced, 2'000)}, {2'000}, {2}},
      {"the name misread, the business number the same", {with_items(with_header()), with_total(misread_name, 2'000)}, {2'000}, {2}},
      {"the first page's title not read", {title_unread, with_total(with_items(with_header()), 2'000)}, {2'000}, {2}},
      {"a page read as nothing between the first and the closing page",
       {total_made_up(with_items(with_header()), 1'000), untitled(), with_total(with_items(untitled()), 2'000)},
       {2'000},
       {2}},
      {"a carried-forward line is counted once", {total_made_up(with_items(with_header()), 1'000), with_total(carried, 4'000)}, {4'000}, {2}},
      {"another vendor's business number", {with_items(with_header()), with_total(other_biz, 2'000)}, {std::nullopt, 2'000}, {1, 1}},
      {"another date", {with_items(with_header()), with_total(other_date, 2'000)}, {std::nullopt, 2'000}, {1, 1}},
      {"the first page printed its total", {with_total(with_items(with_header()), 1'000), with_total(with_items(with_header()), 2'000)},
       {1'000, 2'000}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runs = join_document_pages(c.pages, kClock);
    std::vector<std::optional<std::int64_t>> totals;
    std::vector<std::size_t> item_counts;
    for (const PageRun& run : runs) {
      totals.push_back(run.fields.total_amount);
      item_counts.push_back(run.fields.items.size());
      // Holds for documents with an untitled page too, because the title is read on a page before
      // or after it.
      EXPECT_EQ(run.fields.doc_type, "거래명세서") << "a kind read on one page is the document's";
    }
    EXPECT_EQ(totals, c.totals);
    EXPECT_EQ(item_counts, c.items);
  }
}

// A page saved on its own after the page before: the record so far still carries its made-up total.
TEST(DocumentPages, APageAppendedToARecordWithAMadeUpTotal) {
  ExtractedFields doc = total_made_up(with_items(with_header()), 1'000);
  // continues_document is asked before append_page, which changes doc in place. ASSERT ends the
  // test if the pages do not belong together, since the steps after it build on the joined record.
  ASSERT_TRUE(continues_document(doc, with_items(with_header())));
  append_page(doc, with_items(with_header()));
  EXPECT_EQ(doc.total_amount, 2'000) << "made up again from both pages' items";
  EXPECT_EQ(doc.warnings, std::vector<std::string>{std::string(kFallbackWarning)});
  // The 2,000 from the step before is made up, so having a total_amount does not close the record
  // yet.
  ASSERT_TRUE(continues_document(doc, with_total(with_items(with_header()), 3'000)));
  append_page(doc, with_total(with_items(with_header()), 3'000));
  EXPECT_EQ(doc.total_amount, 3'000);
  EXPECT_EQ(doc.items.size(), 3u);
  EXPECT_EQ(doc.warnings, std::vector<std::string>{}) << "the printed total is no longer made up";
  EXPECT_EQ(doc.low_confidence, std::vector<std::string>{});
  EXPECT_FALSE(continues_document(doc, with_items(with_header()))) << "a printed total closes it";
}

TEST(DocumentPages, APageThatLostAMadeUpTotalIsCheckedAgain) {
  ExtractedFields page = with_header();
  page.items = items(2, 5'000);
  ExtractedFields next = with_total(with_header(), 3'000);  // another vendor's receipt
  next.vendor = "다른 가게";
  next.biz_no = "220-81-62517";
  // 2 * 5,000 = 10,000, so the made-up total fits its items, and a lone page would keep it. The
  // page after it is another document, so the total is given up and the first page is checked
  // again without it.
  const auto runs = join_document_pages({total_made_up(page, 10'000), next}, kClock);
  ASSERT_EQ(runs.size(), 2u);
  // Tests that no total is held at all; an optional holding 0 would fail here.
  EXPECT_FALSE(runs[0].fields.total_amount);
  EXPECT_EQ(runs[0].fields.warnings.front(), "합계 금액을 찾지 못했습니다.");
  // The second check leaves its trace in two places: the warning of a missing total comes first,
  // and the field is listed as suspect.
  EXPECT_NE(std::find(runs[0].fields.suspects.begin(), runs[0].fields.suspects.end(), "total_amount"),
            runs[0].fields.suspects.end());
}

}  // namespace
}  // namespace velmora::extract
