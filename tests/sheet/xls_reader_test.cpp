// The XLS reader on workbooks written by tests/fixtures/sheets/make_xls.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheet/sheet.hpp"
#include "sheet/xls_reader.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using sheet::Cell;
using testing::TempDir;

const std::filesystem::path kTable = std::filesystem::path(VELMORA_FIXTURES_DIR) / "sheets" / "table.xls";

TEST(XlsReader, ReadsKindsAndSheetNames) {
  auto book = sheet::open_workbook(kTable, sheet::SheetFormat::kXls);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"매출", "둘째"}));
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  ASSERT_EQ(range->height(), 2u);
  ASSERT_EQ(range->width(), 3u);
  EXPECT_EQ(range->at(0, 0), Cell{std::string("품목")});
  EXPECT_EQ(range->at(0, 1), Cell{2.5});
  EXPECT_EQ(range->at(0, 2), Cell{sheet::IsoDateTime{"2024-01-05"}});
  // The same texts the XLSX and ODS forms of this table give.
  const std::vector<std::string> texts = {sheet::cell_text(range->at(1, 0)), sheet::cell_text(range->at(1, 1)),
                                          sheet::cell_text(range->at(1, 2))};
  EXPECT_EQ(texts, (std::vector<std::string>{"3", "", "두  줄"}));
  auto empty = book->range("둘째");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(XlsReader, BrokenAndOversizedFilesGiveTheReadersError) {
  TempDir dir;
  std::ifstream in(kTable, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto cut = dir / "cut.xls";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  auto cut_book = sheet::open_workbook(cut);
  ASSERT_FALSE(cut_book);
  EXPECT_EQ(cut_book.error().rfind("파일이 손상되었습니다", 0), 0u) << cut_book.error();

  // An OLE file past the size limit is refused before it is read (the file is sparse).
  const auto big = dir / "big.xls";
  std::ofstream(big, std::ios::binary) << whole.substr(0, 8);
  std::filesystem::resize_file(big, sheet::kMaxXlsBytes + 1);
  auto big_book = sheet::open_workbook(big);
  ASSERT_FALSE(big_book);
  EXPECT_EQ(big_book.error(), "파일이 너무 큽니다: 100 MiB 를 넘습니다");

  // A sheet claiming more rows than any sheet holds is refused at once; the other sheet still reads.
  auto bogus = sheet::open_workbook(kTable.parent_path() / "bogus_dimensions.xls", sheet::SheetFormat::kXls);
  ASSERT_TRUE(bogus) << bogus.error();
  auto claimed = bogus->range(1);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "파일이 손상되었습니다: 시트 크기 3000000000×0");
  EXPECT_TRUE(bogus->range(0));

  // FreeXL crashes on this file; the trial read in a child process takes the blow instead.
  auto crash = sheet::open_workbook(kTable.parent_path() / "freexl_crash.xls");
  ASSERT_FALSE(crash);
  EXPECT_EQ(crash.error(), "파일이 손상되었습니다: FreeXL 이 읽다가 멈추는 파일");
}

}  // namespace
}  // namespace velmora
