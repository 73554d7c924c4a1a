// The XLSX owner: names the writer never refuses, and a save that never leaves half a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/xlsx_read_back.hpp"
#include "util/text.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(SheetNames, TakenNamesGetNumberedIgnoringLetterCaseWithinExcelsLimit) {
  const std::string k28(28, 'k');
  const std::string k31(31, 'k');
  struct Case {
    const char* name;
    std::vector<std::string> wanted;
    std::vector<std::string> expected;
  };
  // A repeat keeps its own spelling and gets the first free number: with "A" and "A_2" taken, the
  // next "A" becomes "A_3". The suffix counts towards the 31 characters, so 31 k's are cut to 29
  // before "_2" is added. Case is ignored beyond ASCII too, unlike in ascii_equal_ignoring_case.
  const std::vector<Case> cases = {
      {"repeats", {"A", "A", "A"}, {"A", "A_2", "A_3"}},
      {"letter case", {"Scan", "scan", "SCAN"}, {"Scan", "scan_2", "SCAN_3"}},
      {"letter case beyond ASCII", {"Ärger", "äRGER", "표"}, {"Ärger", "äRGER_2", "표"}},
      {"a numbered name already taken", {"A", "A_2", "A"}, {"A", "A_2", "A_3"}},
      {"too long at first", {std::string(40, 'x')}, {std::string(31, 'x')}},
      {"suffix past 31 characters", {k31, k31}, {k31, std::string(29, 'k') + "_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, because the names already taken decide what the next call
    // returns.
    xlsx::SheetNames names;
    std::vector<std::string> got;
    for (const auto& w : c.wanted) got.push_back(names.take(w));
    EXPECT_EQ(got, c.expected);
  }
  // Hangul counts by characters, not bytes, and a hundredth copy still fits.
  xlsx::SheetNames names;
  const std::string hangul = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하";  // 28
  std::string last;
  // The first call returns the name unchanged and the second adds "_2", so the hundredth adds
  // "_100". 28 + 4 would be 32 characters, so the stem is cut to 27. Cutting by bytes could split
  // a syllable, as each takes three.
  for (int i = 0; i < 100; ++i) last = names.take(hangul);
  EXPECT_EQ(text::code_point_count(last), 31u);
  EXPECT_EQ(last.substr(last.size() - 4), "_100");
}

TEST(XlsxWorkbook, EveryNameSheetNamesGivesIsAcceptedByTheWriter) {
  testing::TempDir dir;
  auto book = xlsx::Workbook::create(dir / "n.xlsx");
  ASSERT_TRUE(book);
  xlsx::SheetNames names;
  // These requests clash by case or repeat outright, so the writer accepts them all only if it
  // finds the numbered names distinct.
  for (const char* wanted : {"Scan", "scan", "SCAN", "표", "표"}) {
    auto sheet = book->add_worksheet(names.take(wanted));
    ASSERT_TRUE(sheet) << wanted << ": " << sheet.error().detail;
  }
  ASSERT_TRUE(book->finish());
  const auto back = testing::read_xlsx_back(dir / "n.xlsx");
  ASSERT_TRUE(back);
  std::vector<std::string> got;
  for (const auto& s : back->sheets) got.push_back(s.name);
  EXPECT_EQ(got, (std::vector<std::string>{"Scan", "scan_2", "SCAN_3", "표", "표_2"}));
}

TEST(XlsxWorkbook, WriterRefusalsAndAbandonedWorkbooksLeaveNoFile) {
  testing::TempDir dir;
  {
    // The inner scope destroys the workbook without finish, so the check after it covers what an
    // abandoned book leaves in the folder, temporary files included.
    auto book = xlsx::Workbook::create(dir / "a.xlsx");
    ASSERT_TRUE(book);
    auto bad = book->add_worksheet("a:b");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, xlsx::Failure::kWriter);
    EXPECT_FALSE(bad.error().detail.empty());
    // A refused sheet doesn't spoil the book; a valid name is still accepted afterwards.
    auto sheet = book->add_worksheet("ok");
    ASSERT_TRUE(sheet);
    // Columns count from 0 and a sheet has 16384 of them, so 16383 is the last and this is the
    // first one outside.
    auto far = sheet->write_text(0, 16384, "x");
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().kind, xlsx::Failure::kWriter);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(XlsxWorkbook, SaveIntoAMissingFolderIsTheWritersErrorAndLeavesNothing) {
  testing::TempDir dir;
  auto book = xlsx::Workbook::create(dir / "없음" / "a.xlsx");
  // Creating the book succeeds even though its folder is missing; the error comes up in finish.
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->add_worksheet("s"));
  const auto saved = book->finish();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, xlsx::Failure::kWriter);
  // An empty parent also shows that the missing folder was not created along the way.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(XlsxErrorText, NamesTheWritersRefusalAndPassesSuccessThrough) {
  testing::TempDir dir;
  auto book = xlsx::Workbook::create(dir / "a.xlsx");
  ASSERT_TRUE(book);
  for (const char* name : {"문서", "품목", "명함", "요약", "안내"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(xlsx::xlsx_error_text(xlsx::set_sheet_name(*book, name)));
  }
  const auto refused = xlsx::xlsx_error_text(xlsx::set_sheet_name(*book, "a/b"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Excel 작성 실패: ")) << refused.error();
  // Longer than the prefix alone, so the message carries some detail after it.
  EXPECT_GT(refused.error().size(), std::string("Excel 작성 실패: ").size());
  EXPECT_TRUE(xlsx::xlsx_error_text(xlsx::XlsxResult<void>{}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(SetSheetName, RefusalsNameTheCallWithTheName) {
  testing::TempDir dir;
  auto book = xlsx::Workbook::create(dir / "a.xlsx");
  ASSERT_TRUE(book);
  const std::string emoji = "\xF0\x9F\x93\x8A";  // U+1F4CA: two UTF-16 units
  std::string sixteen_emoji;
  // One emoji is four bytes, one code point and two UTF-16 units, so sixteen of them make 32
  // units, one over the limit of 31, while counting characters would let them pass.
  for (int i = 0; i < 16; ++i) sixteen_emoji += emoji;
  struct Case {
    const char* why;
    std::string name;
  };
  for (const Case& c : {Case{"empty", ""}, Case{"32 characters", std::string(32, 'x')},
                        Case{"32 UTF-16 units in 16 characters", sixteen_emoji}, Case{"slash", "a/b"},
                        Case{"bracket", "a[1]"}, Case{"apostrophe first", "'a"}, Case{"apostrophe last", "a'"}}) {
    SCOPED_TRACE(c.why);
    const auto refused = xlsx::xlsx_error_text(xlsx::set_sheet_name(*book, c.name));
    ASSERT_FALSE(refused);
    // The message repeats the refused name in quotes, even an empty one, so the user can see which
    // name was at fault.
    EXPECT_TRUE(refused.error().starts_with("Excel 작성 실패: worksheet.set_name(\"" + c.name + "\"): "))
        << refused.error();
  }
  EXPECT_TRUE(xlsx::set_sheet_name(*book, std::string(31, 'x')));
  // 60 bytes hold 15 emoji, or 30 units; the "a" brings the name to exactly 31, the longest
  // accepted.
  EXPECT_TRUE(xlsx::set_sheet_name(*book, sixteen_emoji.substr(0, 15 * 4) + "a"));
  // An apostrophe is refused at either end of a name but allowed inside.
  EXPECT_TRUE(xlsx::set_sheet_name(*book, "a'b"));
}

TEST(SaveWorkbookAtomically, ReplacesTheTargetAndGivesTheTwoFailureTexts) {
  testing::TempDir dir;
  // Plain text is no workbook, so a successful read later proves that the old content was
  // replaced.
  std::ofstream(dir / "목록.xlsx") << "old";
  {
    auto book = xlsx::Workbook::create(dir / "목록.xlsx");
    ASSERT_TRUE(book);
    ASSERT_TRUE(xlsx::set_sheet_name(*book, "목록"));
    ASSERT_TRUE(xlsx::save_workbook_atomically(*book));
  }
  EXPECT_TRUE(testing::read_xlsx_back(dir / "목록.xlsx"));
  EXPECT_FALSE(fs::exists(dir / "목록.vlm-tmp"));

  auto missing = xlsx::Workbook::create(dir / "없음" / "a.xlsx");
  ASSERT_TRUE(missing);
  ASSERT_TRUE(xlsx::set_sheet_name(*missing, "s"));
  // The folder is missing, so the failure comes while writing and carries the writer's prefix. The
  // blocked rename below has a different prefix, which lets the two be told apart.
  const auto unsaved = xlsx::save_workbook_atomically(*missing);
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().starts_with("Excel 작성 실패: ")) << unsaved.error();

  // A folder in the target's place: the save succeeds, the rename cannot.
  fs::create_directories(dir / "자리.xlsx" / "안");
  auto blocked = xlsx::Workbook::create(dir / "자리.xlsx");
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(xlsx::set_sheet_name(*blocked, "s"));
  const auto unrenamed = xlsx::save_workbook_atomically(*blocked);
  ASSERT_FALSE(unrenamed);
  EXPECT_TRUE(unrenamed.error().starts_with("저장하지 못했어요: ")) << unrenamed.error();
  // A failed rename must also clear away the finished temporary file, which would otherwise stay
  // beside the target.
  EXPECT_FALSE(fs::exists(dir / "자리.vlm-tmp"));
}

}  // namespace
}  // namespace velmora
