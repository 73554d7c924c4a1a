// One invoice's fields from an XML document, and the invoices of a list workbook in XLSX (built
// here) and XLS (tests/fixtures/sheets/make_xls.py writes the same list).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "einvoice/form.hpp"
#include "einvoice/tax_invoice_xml.hpp"
#include "mask_doc/compound_file.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_builder.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using records::ExtractedFields;
using testing::XlsxDate;
using testing::XlsxRow;

const fs::path kFixtures = fs::path(VELMORA_FIXTURES_DIR);

// A dash stands for a missing value, so the summaries tell "not read" from a real 0.
std::string amount(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }
std::string quantity(const std::optional<double>& v) { return v ? fmt::format("{}", *v) : "-"; }

// The fields an import fills, on one line: "doc_type|vendor|biz_no|date|supply|vat|total|approval|
// buyer|buyer_biz_no|source" and then " [name qty unit amount]" per item.
std::string summary(const ExtractedFields& f) {
  std::string out = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", f.doc_type, f.vendor, f.biz_no, f.doc_date,
                                amount(f.supply_amount), amount(f.vat_amount), amount(f.total_amount),
                                f.approval_no, f.buyer_name, f.buyer_biz_no, f.source);
  for (const auto& item : f.items) {
    out += fmt::format(" [{} {} {} {}]", item.name, quantity(item.quantity), amount(item.unit_price),
                       amount(item.amount));
  }
  return out;
}

TEST(TaxInvoiceFields, FromXmlDocuments) {
  struct Case {
    const char* file;
    std::string expected;
  };
  // The last file has no approval number, date or buyer; its total of 33000 is enough for it to
  // count as an invoice.
  const std::vector<Case> cases = {
      // Default namespace; total summed from supply and VAT; "1,000" is no quantity; a blank
      // item name is left out.
      {"sale.xml",
       "세금계산서|한빛상사|123-45-67890|2024-01-05|100000|10000|110000|202401054100000000000011|가람상회|"
       "987-65-43210|xml [볼펜 - 50 50000] [공책 2.5 - 50000]"},
      // Prefixed; a person's name; a 13-digit ID gives no number; amounts round away from zero.
      {"purchase.xml",
       "세금계산서|김민지 (개인)||2024-03-01|-1235|-|1235|20240301410000000012|우리회사|987-65-43210|xml"},
      {"invoicer_total.xml", "세금계산서|소리상점|555-66-77777||-|-|33000||||xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = einvoice::read_tax_invoice_xml(kFixtures / "einvoice" / c.file);
    ASSERT_TRUE(doc) << doc.error();
    auto fields = einvoice::tax_invoice_fields(*doc);
    ASSERT_TRUE(fields) << fields.error();
    EXPECT_EQ(summary(*fields), c.expected);
  }
  auto alone = einvoice::read_tax_invoice_xml(kFixtures / "einvoice" / "invoicer_only_bom.xml");
  ASSERT_TRUE(alone) << alone.error();
  // Reading the XML works here; the failure comes one step later, because the document gives
  // neither an approval number nor an amount.
  auto none = einvoice::tax_invoice_fields(*alone);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "XML 에서 승인번호·금액을 찾지 못했습니다");
}

TEST(TaxInvoiceFields, BusinessNumbersAndDates) {
  // Exactly ten digits make a number. Nine or thirteen give an empty result, not the input, so a
  // personal ID does not end up in the field.
  const std::vector<std::pair<std::string, std::string>> biz_nos = {
      {"1234567890", "123-45-67890"}, {" 123-45-67890 ", "123-45-67890"}, {"1234567890123", ""},
      {"123456789", ""},              {"", ""},                           {"사업자", ""},
  };
  for (const auto& [in, out] : biz_nos) {
    SCOPED_TRACE(in);
    EXPECT_EQ(einvoice::normalize_biz_no(in), out);
  }
  // Unlike a bad registration number, text that is no valid date is kept: "240105" comes back
  // unchanged, so the user still sees what was there.
  const std::vector<std::pair<std::string, std::string>> dates = {
      {" 20240105 ", "2024-01-05"},      {"20240105120000", "2024-01-05"}, {"2024년 01월 05일", "2024-01-05"},
      {"2024.1.5", "2024-01-05"},        {"2024-02-31", "2024-02-31"},     {"240105", "240105"},
      {"1900-01-01", "1900-01-01"},      {"", ""},
  };
  for (const auto& [in, out] : dates) {
    SCOPED_TRACE(in);
    EXPECT_EQ(einvoice::normalize_date_text(in), out);
  }
}

// The list of make_xls.py: a title, the header in the third row, five rows under it.
std::vector<testing::SheetToWrite> hometax_list() {
  // "승 인 번 호" must be found despite its blanks. "상호" occurs twice, so the columns go by position:
  // the first is the supplier's name, the second the buyer's.
  const XlsxRow header = {"작성일자", "승 인 번 호", "공급자사업자등록번호", "상호", "공급받는자사업자등록번호",
                          "상호", "합계금액", "공급가액", "세액", "전자세금계산서종류", "품목명", "품목수량",
                          "품목단가", "품목공급가액"};
  // An empty cell, which is different from one holding an empty text.
  const std::monostate e;
  // Row numbers count from 0, and a row not listed is left out of the sheet. The first sheet has a
  // title but no header, so the reader must go on to the second. The data rows differ in how dates
  // are given (digits, dotted text, a real date cell), in registration numbers with and without
  // dashes, and in length: a row may end before the item columns.
  return {
      {"안내", {{0, {"전자세금계산서 목록 조회"}}}},
      {"목록",
       {{0, {"전자세금계산서 목록 조회"}},
        {2, header},
        {3, {"20240105", "20240105-41000000-00000001", "123-45-67890", "한빛상사", "987-65-43210", "우리회사",
             110000.0, 100000.0, 10000.0, "세금계산서", "볼펜", "1,000", 100.0, 100000.0}},
        {4, {"2024.2.10", "20240210-41000000-00000002", "9876543210", "우리회사", "1234567890", "가람상회", e,
             50000.4, 5000.5, "수정세금계산서"}},
        {5, {XlsxDate{2024, 3, 1}, "20240301-41000000-00000003", "111-22-33333", "면세상점", "", "", 30000.0,
             30000.0, 0.0, "계산서"}},
        {6, {"2024-03-02", e, "111-22-33333", "빈칸", e, e, 1.0, 1.0, 0.0}},
        {7, {"2024-03-03", "없음", "111-22-33333", "번호없음", e, e, 2.0, 2.0, 0.0}}}},
  };
}

TEST(TaxInvoiceList, ReadsTheSameInvoicesFromXlsxAndXls) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::write_xlsx(dir / "list.xlsx", hometax_list()));
  // Four invoices from five rows: the row with an empty approval cell is skipped. Amounts are
  // rounded, 50000.4 to 50000 and 5000.5 to 5001. The empty total of that row stays missing and is
  // not summed, unlike in the XML case above, and a quantity of "1,000" is read here as 1000.
  // Without a type cell the invoice counts as "세금계산서".
  const std::vector<std::string> expected = {
      "세금계산서|한빛상사|123-45-67890|2024-01-05|100000|10000|110000|202401054100000000000001|우리회사|"
      "987-65-43210|hometax [볼펜 1000 100 100000]",
      "세금계산서|우리회사|987-65-43210|2024-02-10|50000|5001|-|202402104100000000000002|가람상회|123-45-67890|hometax",
      "계산서|면세상점|111-22-33333|2024-03-01|30000|0|30000|202403014100000000000003|||hometax",
      // An approval cell without digits: an invoice without an approval number.
      "세금계산서|번호없음|111-22-33333|2024-03-03|2|0|2||||hometax",
  };
  // Both files must give the same summaries, so a change to hometax_list needs the same change in
  // the XLS fixture.
  const std::vector<std::pair<fs::path, sheet::SheetFormat>> files = {
      {dir / "list.xlsx", sheet::SheetFormat::kXlsx},
      {kFixtures / "sheets" / "hometax_list.xls", sheet::SheetFormat::kXls},
  };
  for (const auto& [path, format] : files) {
    SCOPED_TRACE(path.filename().string());
    auto invoices = einvoice::read_tax_invoice_list(path, format);
    ASSERT_TRUE(invoices) << invoices.error();
    std::vector<std::string> got;
    for (const ExtractedFields& f : *invoices) got.push_back(summary(f));
    EXPECT_EQ(got, expected);
  }
}

TEST(TaxInvoiceList, HeaderMustStandInTheFirstThirtyRows) {
  testing::TempDir dir;
  // Writes a title, a header at the given row counted from 0, and one invoice right under it. The
  // file is named after the row, so calls with different rows do not overwrite each other.
  auto list_with_header_at = [&](std::uint32_t row, const std::string& approval) {
    const fs::path path = dir / ("at" + std::to_string(row) + ".xlsx");
    EXPECT_TRUE(testing::write_xlsx(path, {{"목록",
                                            {{0, {"제목"}},
                                             {row, {"승인번호", "공급가액"}},
                                             {row + 1, {approval, 1000.0}}}}}));
    return einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXlsx);
  };
  // Row 29 counted from 0 is the thirtieth, the last place where a header is found.
  auto found = list_with_header_at(29, "20240105-1");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].supply_amount, 1000);

  const std::string not_a_list = "'승인번호' 머리글이 있는 홈택스 목록 엑셀이 아닙니다";
  auto row31 = list_with_header_at(30, "20240105-1");
  ASSERT_FALSE(row31);
  EXPECT_EQ(row31.error(), not_a_list);
  // The header is found this time, but the one row under it has a blank approval cell. A list
  // without invoices gives the same message as no list.
  auto no_approvals = list_with_header_at(1, " ");
  ASSERT_FALSE(no_approvals);
  EXPECT_EQ(no_approvals.error(), not_a_list);

  // The caller chose XLS by the extension; an XLSX file there does not open.
  auto wrong = einvoice::read_tax_invoice_list(dir / "at29.xlsx", sheet::SheetFormat::kXls);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("엑셀을 열지 못했습니다: ")) << wrong.error();
}

// What keeps a list from being read is said as the other readers say it: its password, or the
// size cap a sheet goes over, never "not a list".
TEST(TaxInvoiceList, APasswordOrASheetOverTheCapIsNamed) {
  testing::TempDir dir;
  // A password-protected workbook: its zip sealed in a compound file, whatever its name says.
  const fs::path sealed = dir / "목록.xlsx";
  {
    auto writer = mask_doc::detail::CfbWriter::create(3, {});
    ASSERT_TRUE(writer);
    // The streams hold filler that cannot be decrypted. Their names are what mark an encrypted
    // workbook, so the password message must come from finding them.
    const std::vector<std::uint8_t> info(64, 0x04);
    const std::vector<std::uint8_t> package(512, 0x5A);
    ASSERT_TRUE(writer->add_stream({"EncryptionInfo"}, info));
    ASSERT_TRUE(writer->add_stream({"EncryptedPackage"}, package));
    auto bytes = writer->finish();
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(files::atomic_write(sealed, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
  const fs::path big = dir / "big.xlsx";
  // The first sheet has 2 × 2 = 4 cells and fits under the cap of 5; the second has 3 × 2 = 6 and
  // does not. The first is a good list by itself, yet the whole read must fail and name "목록", or
  // invoices would go missing unnoticed.
  ASSERT_TRUE(testing::write_xlsx(big, {{"요약", {{0, {"승인번호", "공급가액"}}, {1, {"20240105-1", 1000.0}}}},
                                        {"목록", {{0, {"승인번호", "공급가액"}}, {1, {"20240105-2", 2000.0}},
                                                  {2, {"20240105-3", 3000.0}}}}}));
  const struct {
    const char* name;
    fs::path path;
    // Limits not named in a case keep their defaults.
    sheet::ReadLimits limits;
    std::string expected;
  } cases[] = {
      {"password", sealed, {}, "엑셀을 열지 못했습니다: 암호가 걸린 파일입니다"},
      {"sheet over the cell cap", big, {.max_cells = 5}, "'목록' 시트를 읽지 못했습니다: 파일이 너무 큽니다: 셀이 5 개를 넘습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are asked for as XLSX, so the sealed one must be recognised by its content.
    auto read = einvoice::read_tax_invoice_list(c.path, sheet::SheetFormat::kXlsx, c.limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.expected);
  }
}

}  // namespace
}  // namespace velmora
