// The ledger workbook: sheets, cells, styles and links as a spreadsheet program reads them back.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/extract.hpp"
#include "ledger/ledger.hpp"
#include "sheet/sheet.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_read_back.hpp"
#include "util/files.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using testing::XlsxCell;

// The writer and the test that recomputes the warnings share this clock, so checks that depend on
// the current day come out the same in both.
const testing::FixedClock kClock(testing::local_noon(2026, 12, 1));

// A part of the package as text ("" when missing).
std::string package_part(const fs::path& path, const std::string& name) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (zip == nullptr) return {};
  // The part is copied out while the archive is open; zip_discard then closes it without writing
  // anything back.
  auto text = testing::detail_xlsx::part(zip, name);
  zip_discard(zip);
  return text.value_or("");
}

// Three records covering the main cases: a verified business card, an unverified receipt with
// doubtful fields, and a verified invoice whose sums are wrong. Their order matters, since record
// n of the vector becomes row n + 1 of the sheet counted from 0, and the tests address cells by
// that position.
std::vector<LedgerRecord> sample_records() {
  LedgerRecord card;
  card.id = 3;
  card.fields.doc_type = "명함";
  card.fields.card = records::BusinessCard{.name = "홍길동", .company = "가나상사", .title = "과장", .dept = "영업부",
                                            .phone = "02-111-2222", .mobile = "010-1234-5678", .email = "h@ex.com"};
  card.fields.evidence_path = "/srv/증빙/명함 1.jpg";
  card.is_verified = true;

  LedgerRecord doubtful;
  doubtful.id = 2;
  doubtful.file_name = "영수증.jpg";
  doubtful.fields.doc_type = "영수증";
  // Would turn into a formula if the writer did not force the cell to text.
  doubtful.fields.vendor = "=1+1";
  doubtful.fields.doc_date = "2026-11-10";
  doubtful.fields.supply_amount = 10000;
  doubtful.fields.vat_amount = 1000;
  // Field keys, which the note must show as the column names 거래처 and 날짜. The total is left unset
  // although supply and tax are given, which makes its cell doubtful too.
  doubtful.fields.low_confidence = {"vendor", "doc_date"};
  doubtful.fields.source = "hometax";
  doubtful.fields.evidence_path = R"(C:\증빙\2026\a.jpg)";
  doubtful.fields.items = {{"커피", 2.0, 4500, 9000}, {"쿠키", std::nullopt, std::nullopt, 2000}};
  doubtful.fields.card_company = "신한";
  doubtful.memo = "메모";

  LedgerRecord verified_wrong;  // its checks fail, but the user verified it
  verified_wrong.id = 1;
  verified_wrong.fields.doc_type = "세금계산서";
  verified_wrong.fields.vendor = "다라";
  verified_wrong.fields.supply_amount = 100;
  verified_wrong.fields.vat_amount = 10;
  // 100 + 10 is 110, so the total of 999 fails the sum check.
  verified_wrong.fields.total_amount = 999;
  verified_wrong.fields.source = "unknown";
  verified_wrong.is_verified = true;
  return {card, doubtful, verified_wrong};
}

TEST(LedgerWorkbook, WritesEverySheetWithItsCellsStylesAndLinks) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "장부.xlsx";
  const auto records = sample_records();
  ASSERT_TRUE(write_ledger_xlsx(records, out, kClock));
  EXPECT_TRUE(testing::temporary_files_in(dir.path()).empty());

  const auto book = testing::read_xlsx_back(out);
  ASSERT_TRUE(book);
  std::vector<std::string> names;
  for (const auto& s : book->sheets) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"문서", "품목", "명함", "요약", "안내"}));

  const testing::XlsxSheet& docs = *book->sheet("문서");
  // Rows and columns count from 0, with the header in row 0. The checks below lean on these
  // positions: 2 vendor, 4 date, 7 total, 9 verified, 17 source, 18 evidence link and 23 the note.
  EXPECT_EQ(docs.row_texts(0),
            (std::vector<std::string>{"ID", "문서종류", "거래처", "사업자번호", "날짜", "공급가액", "부가세", "합계",
                                      "결제수단", "검증", "메모", "원본파일", "등록일", "수정일", "구분", "승인번호",
                                      "공급받는자", "출처", "증빙", "카드사", "카드번호", "카드승인번호", "할부",
                                      "확인 필요"}));
  EXPECT_TRUE(docs.at(0, 0)->style.bold);
  // Colours are read back with the alpha byte first, so FF4F46E5 is the opaque colour 4F46E5.
  EXPECT_EQ(docs.at(0, 0)->style.fill_rgb, "FF4F46E5");
  EXPECT_EQ(docs.at(0, 0)->style.font_rgb, "FFFFFFFF");
  EXPECT_EQ(docs.at(0, 0)->style.horizontal, "center");
  const std::vector<double> widths = {6, 12, 26, 16, 12, 14, 12, 14, 10, 6, 28, 28,
                                      19, 19, 8, 26, 22, 14, 8, 12, 22, 14, 8, 48};
  for (std::size_t c = 0; c < widths.size(); ++c) EXPECT_NEAR(docs.widths.at(static_cast<int>(c)), widths[c], 0.01) << c;
  EXPECT_EQ(docs.frozen, (std::pair<int, int>{1, 0}));

  // Row 2 is the unverified record: its doubtful cells are yellow, its vendor stays text.
  {
    // The expected note is computed with the same checks on a copy, so a new wording of a warning
    // does not break this test. Warnings come first, joined by " / ", then the fields that were
    // read blurred; the separator is added only if there was a warning.
    records::ExtractedFields checked = records[1].fields;
    extract::finalize_fields(checked, kClock);
    std::string note = fmt::format("{}", fmt::join(checked.warnings, " / "));
    note += (note.empty() ? "" : " / ") + std::string("흐리게 읽힘: 거래처, 날짜");
    EXPECT_EQ(docs.at(2, 23)->text, note);
    EXPECT_EQ(docs.at(2, 23)->style.font_rgb, "FFB45309");
  }
  EXPECT_EQ(docs.at(2, 2)->type, XlsxCell::Type::kText);
  // The text must come back letter for letter, with no quote mark or blank put in front to disarm
  // the equals sign.
  EXPECT_EQ(docs.at(2, 2)->text, "=1+1");
  EXPECT_EQ(docs.at(2, 2)->style.fill_rgb, "FFFFF2A8");
  EXPECT_EQ(docs.at(2, 4)->style.fill_rgb, "FFFFF2A8");
  ASSERT_NE(docs.at(2, 7), nullptr);  // no total, doubtful: an empty yellow amount cell
  EXPECT_EQ(docs.at(2, 7)->type, XlsxCell::Type::kBlank);
  EXPECT_EQ(docs.at(2, 7)->style.fill_rgb, "FFFFF2A8");
  EXPECT_EQ(docs.at(2, 7)->style.number_format, "#,##0");
  EXPECT_EQ(docs.at(2, 5)->number, 10000);
  EXPECT_EQ(docs.at(2, 5)->style.number_format, "#,##0");
  EXPECT_EQ(docs.at(2, 9)->text, "N");
  EXPECT_EQ(docs.at(2, 17)->text, "홈택스");
  EXPECT_EQ(docs.at(2, 18)->text, "열기");
  EXPECT_EQ(docs.at(2, 19)->text, "신한");
  // The verified record whose checks fail: no yellow and no note; an unknown source is empty.
  for (int c = 0; c < 24; ++c) {
    // A cell that was not written comes back as a null pointer, so it is skipped here; an empty
    // fill means no background colour.
    const XlsxCell* cell = docs.at(3, c);
    if (cell != nullptr) {
      EXPECT_EQ(cell->style.fill_rgb, "") << c;
    }
  }
  // Being verified silences the checks altogether: the note is not written at all, which differs
  // from the blank but styled total cell above.
  EXPECT_EQ(docs.at(3, 23), nullptr);
  EXPECT_EQ(docs.at(3, 17), nullptr);
  EXPECT_EQ(docs.at(1, 9)->text, "Y");

  const std::string sheet_xml = package_part(out, "xl/worksheets/sheet1.xml");
  // X is the 24th column, and row 4 is the header plus three records, so the filter covers the
  // whole table.
  EXPECT_NE(sheet_xml.find(R"(<autoFilter ref="A1:X4"/>)"), std::string::npos);
  const std::string rels = package_part(out, "xl/worksheets/_rels/sheet1.xml.rels");
  // For a local path each byte of the UTF-8 text outside the plain set is percent-encoded: 증
  // becomes %EC%A6%9D and the blank %20.
  EXPECT_NE(rels.find(R"(Target="file:///srv/%EC%A6%9D%EB%B9%99/%EB%AA%85%ED%95%A8%201.jpg")"), std::string::npos)
      << rels;
  // The Windows path only has its backslashes turned into slashes; its Korean letters stay as they
  // are.
  EXPECT_NE(rels.find("file:///C:/증빙/2026/a.jpg"), std::string::npos) << rels;

  const testing::XlsxSheet& items = *book->sheet("품목");
  EXPECT_EQ(items.row_texts(0), (std::vector<std::string>{"문서ID", "품목", "수량", "단가", "금액"}));
  // Only record 2 has items. Its id in the first column ties each line back to the document sheet,
  // and a missing number stays an empty cell, not a zero.
  EXPECT_EQ(items.row_texts(1), (std::vector<std::string>{"2", "커피", "2", "4500", "9000"}));
  EXPECT_EQ(items.row_texts(2), (std::vector<std::string>{"2", "쿠키", "", "", "2000"}));
  EXPECT_EQ(items.row_count(), 3);
  EXPECT_EQ(items.frozen, (std::pair<int, int>{1, 0}));

  const testing::XlsxSheet& cards = *book->sheet("명함");
  EXPECT_EQ(cards.row_texts(0), (std::vector<std::string>{"문서ID", "이름", "회사", "부서", "직함", "휴대폰", "전화",
                                                          "팩스", "이메일", "주소", "홈페이지", "증빙"}));
  // The columns do not follow the order of the struct: department comes before title and mobile
  // before phone, so a swapped pair would show here.
  EXPECT_EQ(cards.row_texts(1), (std::vector<std::string>{"3", "홍길동", "가나상사", "영업부", "과장", "010-1234-5678",
                                                          "02-111-2222", "", "h@ex.com", "", "", "열기"}));

  // Our own reader sees the same counts in "요약".
  auto read = sheet::open_workbook(out);
  ASSERT_TRUE(read);
  auto summary = read->range(std::string("요약"));
  ASSERT_TRUE(summary);
  // Records 3 and 1 are verified, the latter despite its wrong sums, and record 2 needs a look.
  // The last three counts do not overlap and add up to the total: 2 + 1 + 0 = 3.
  const std::vector<std::pair<std::string, std::string>> counts = {
      {"전체 문서", "3건"}, {"검증 완료", "2건"}, {"확인 필요 (노란 칸)", "1건"}, {"확인할 것 없음 (미검증)", "0건"}};
  for (std::size_t r = 0; r < counts.size(); ++r) {
    EXPECT_EQ(sheet::cell_text(summary->at(r, 0)), counts[r].first);
    EXPECT_EQ(sheet::cell_text(summary->at(r, 1)), counts[r].second);
  }
  auto guide = read->range(std::string("안내"));
  ASSERT_TRUE(guide);
  EXPECT_EQ(sheet::cell_text(guide->at(5, 0)), "· 머리글(첫 줄) 이름은 바꾸지 마세요.");
}

// A PDF's own text is not read blurred; the parser's note on a made-up total stays in the note.
TEST(LedgerWorkbook, ATextLayerRecordKeepsItsNoteAndIsNotCalledBlurred) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "장부.xlsx";
  LedgerRecord r;
  r.id = 1;
  r.fields.doc_type = "거래명세서";
  r.fields.vendor = "한빛상사";
  r.fields.doc_date = "2026-11-10";
  r.fields.total_amount = 3000;
  // One piece at 3000 equals the total, so the checks add no warning and the note holds just the
  // parser's message and the doubtful field.
  r.fields.items = {{"볼트", 1.0, 3000, 3000}};
  r.fields.source = "pdf";
  // With "pdf" as the source, the doubtful field is announced as one to check (확인할 칸) and not as
  // read blurred (흐리게 읽힘), which is for pictures.
  r.fields.low_confidence = {"total_amount"};
  r.fields.warnings = {"합계 표시를 찾지 못해 다른 금액으로 계산했습니다."};
  ASSERT_TRUE(write_ledger_xlsx(std::span(&r, 1), out, kClock));
  const auto book = testing::read_xlsx_back(out);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->sheet("문서")->at(1, 23)->text, "합계 표시를 찾지 못해 다른 금액으로 계산했습니다. / 확인할 칸: 합계");
}

TEST(LedgerWorkbook, EmptyLedgerHasHeadersOnlyAndNoCardSheet) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "빈.xlsx";
  ASSERT_TRUE(write_ledger_xlsx({}, out, kClock));
  const auto book = testing::read_xlsx_back(out);
  ASSERT_TRUE(book);
  std::vector<std::string> names;
  for (const auto& s : book->sheets) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"문서", "품목", "요약", "안내"}));
  EXPECT_EQ(book->sheet("문서")->row_count(), 1);
  // Without records the filter still covers the header row.
  EXPECT_NE(package_part(out, "xl/worksheets/sheet1.xml").find(R"(<autoFilter ref="A1:X1"/>)"), std::string::npos);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(book->sheet("요약")->at(r, 1)->text, "0건");
}

TEST(LedgerWorkbook, FailedSaveLeavesWhatIsAtTheTargetWhole) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "장부.xlsx";
  fs::create_directory(out);  // the workbook cannot be moved over a folder
  // A file inside the folder shows that a failed save neither replaces nor empties what stands at
  // the target.
  ASSERT_TRUE(files::atomic_write(out / "keep.txt", "old"));
  const auto written = write_ledger_xlsx(sample_records(), out, kClock);
  ASSERT_FALSE(written);
  // Only the start is compared, since the rest carries the cause of the failure.
  EXPECT_TRUE(written.error().starts_with("Excel 저장 실패 (파일이 Excel 에서 열려 있으면 닫아 주세요): "))
      << written.error();
  EXPECT_EQ(*files::read_all(out / "keep.txt"), "old");
  EXPECT_TRUE(testing::temporary_files_in(dir.path()).empty());
}

TEST(LedgerWorkbook, BuildFailureWritesNothing) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "장부.xlsx";
  ASSERT_TRUE(files::atomic_write(out, "old"));
  auto records = sample_records();
  // A cell holds at most 32,767 characters, so 40,000 make the build fail before anything reaches
  // the target.
  records[1].memo = std::string(40'000, 'x');  // beyond the longest text a cell can hold
  const auto written = write_ledger_xlsx(records, out, kClock);
  ASSERT_FALSE(written);
  // This prefix tells a failed build (작성) from a failed save (저장), where the user is asked to
  // close the file.
  EXPECT_TRUE(written.error().starts_with("Excel 작성 실패: ")) << written.error();
  EXPECT_EQ(*files::read_all(out), "old");
  EXPECT_TRUE(testing::temporary_files_in(dir.path()).empty());
}

TEST(LedgerWorkbook, EvidenceLinksAreFileUrls) {
  struct Case {
    const char* name;
    const char* path;
    const char* expected;
  };
  // An empty path gives an empty link. In a local path "#" must become %23, or it would start a
  // fragment and cut the file name short. A path with a drive letter gets a third slash before the
  // letter and keeps its blank unencoded.
  const Case cases[] = {
      {"none", "", ""},
      {"absolute path here", "/home/a/증빙 #1.jpg", "file:///home/a/%EC%A6%9D%EB%B9%99%20%231.jpg"},
      {"windows path", R"(D:\증빙\a b.jpg)", "file:///D:/증빙/a b.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evidence_link(c.path), c.expected);
  }
}

}  // namespace
}  // namespace velmora::ledger
