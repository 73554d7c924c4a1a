/*
 * Checks the AI-ready conversion from the gathering of input paths to the files of a finished job
 * folder. Paths become list names and real paths, a run turns them into Markdown, JSON records,
 * table workbooks, cards and a list workbook, and the tests read those back from disk. Most tests
 * go through a fixture that plants documents under one temporary folder and runs the job
 * synchronously into its "job" sub-folder. The started-run tests work in two steps instead:
 * starting reserves a pending folder, and calling the returned work function converts, sends
 * events and gives the folder its final name. A stop flag shared between test and run decides how
 * far a run goes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <sstream>

#include "ready/ready_env.hpp"
#include "ready/run.hpp"
#include "ready/workbooks.hpp"
#include "util/text.hpp"
#include "support/command_probe.hpp"
#include "support/structured_docs.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_read_back.hpp"

namespace velmora::ready {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::ReadyEnv;
using testing::slurp;

// Reduces the collected inputs to their list names, order kept, so one comparison checks
// selection, naming and order together.
std::vector<std::string> rels(const std::vector<ReadyInput>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.rel);
  return out;
}

// The parents are made first because opening an output stream does not create folders. The single
// byte is enough here: collecting is checked by names and paths, not by content.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Shows the difference between a file found in a folder and one given directly: a.png inside a
// folder is left out while e.png given by itself is taken. A .doc is left out both ways, and so
// are hidden files and the "~$" lock files of office programs.
TEST(ReadyInputs, FoldersGiveDocumentsFilesGiveAnyKindAndTheOutputFolderIsLeftOut) {
  testing::TempDir dir;
  touch(dir / "가/보고서.hwp");
  touch(dir / "나/보고서.hwp");
  touch(dir / "사진/a.png");
  touch(dir / "사진/b.pdf");
  touch(dir / "사진/.숨김.txt");
  touch(dir / "사진/~$잠금.xlsx");
  touch(dir / "사진/c.doc");
  touch(dir / "사진/속/d.TXT");
  touch(dir / "사진/결과/old.md");
  touch(dir / "e.png");

  // Seven paths give five items: the second e.png is a repeat, 없음.hwp does not exist and c.doc is
  // no accepted kind. The trailing slash of "나/" must not cost the folder its name in the result.
  const auto items = collect_ready_inputs(
      {(dir / "가").string(), (dir / "나/").string(), (dir / "사진").string(), (dir / "e.png").string(),
       (dir / "e.png").string(), (dir / "없음.hwp").string(), (dir / "사진/c.doc").string()},
      dir / "사진/결과");
  // Items follow the order of the given paths. A folder's own name leads the list name, which
  // keeps the two 보고서.hwp apart, and d.TXT shows that the extension's case does not matter.
  EXPECT_EQ(rels(items), (std::vector<std::string>{"가/보고서.hwp", "나/보고서.hwp", "사진/b.pdf", "사진/속/d.TXT",
                                                   "e.png"}));
  // The list name is for showing and naming outputs; the path must still lead to the real file.
  EXPECT_EQ(items[2].path, dir / "사진/b.pdf");

  // A folder and its sub-folder both given, or a file given again by another spelling or a link:
  // each file once, named the first way it was reached.
  fs::create_symlink(dir / "사진/b.pdf", dir / "link.pdf");
  // The sub-folder, the "./" spelling and the link all reach files the first folder already gave,
  // so duplicates have to be recognised by the file itself and not by the text of the path.
  const auto nested = collect_ready_inputs({(dir / "사진").string(), (dir / "사진/속").string(),
                                            (dir / "사진/./b.pdf").string(), (dir / "link.pdf").string()},
                                           dir / "사진/결과");
  // d.TXT keeps the name "사진/속/d.TXT" from the first folder; reached first through the sub-folder
  // it would have been named from there.
  EXPECT_EQ(rels(nested), (std::vector<std::string>{"사진/b.pdf", "사진/속/d.TXT"}));

  // A file inside the output folder is passed over even when given directly.
  EXPECT_TRUE(collect_ready_inputs({(dir / "사진/결과/old.md").string()}, dir / "사진/결과").empty());
}

// A job folder's name is the stem of a path, an underscore and the local time. The stem loses
// characters that file names may not hold and is then limited in length.
TEST(ReadyJobName, StemWithoutForbiddenCharactersAtMostFortyCharacters) {
  // Local noon makes the expected time part 120000 in whatever time zone the test runs.
  const auto t = testing::local_noon(2025, 3, 1);
  struct Case {
    const char* name;
    std::string path;
    std::string folder;
  };
  // Two near-empty cases differ: "<>|?" is a stem that loses all its characters and leaves just
  // the underscore and time, while "/" has no stem and gets the word 문서. The cut counts
  // characters, not bytes: 45 syllables become 40, which are still 120 bytes in UTF-8.
  for (const Case& c : {Case{"plain", "/in/예산자료.hwp", "예산자료_20250301-120000"},
                        Case{"only removed", "/in/<>|?.txt", "_20250301-120000"},
                        Case{"no stem", "/", "문서_20250301-120000"},
                        Case{"cut", "/in/" + testing::repeat("가", 45) + ".txt",
                             testing::repeat("가", 40) + "_20250301-120000"},
                        Case{"folder", "/in/a*b\"c", "abc_20250301-120000"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(job_folder_name(c.path, t), c.folder);
  }
}

// Gives each test its own temporary folder, reading table and stop flag, since the framework
// builds a new fixture object per test. Inputs go under "in" and outputs under "job", so neither
// is mistaken for the other.
class ReadyRun : public ::testing::Test {
 protected:
  ReadyEnv env_;
  testing::TempDir dir_;
  // The test and the runs it starts hold the same flag, so a store made between two steps or
  // inside a progress callback is seen by the run.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);

  // Writes real HWPX bytes whatever extension the name has, so these documents pass through the
  // actual reader. The name may hold sub-folders.
  fs::path hwpx(const std::string& name, const std::vector<testing::ParaSpec>& paras) {
    const fs::path p = dir_ / "in" / name;
    fs::create_directories(p.parent_path());
    testing::write_bytes(p, testing::structured_hwpx(paras));
    return p;
  }
  // Registers the paragraphs with the environment instead of writing them: the file on disk holds
  // just "x". Anything computed from the file's bytes is therefore the same for all files made
  // here.
  fs::path text(const std::string& name, std::vector<std::string> paras) {
    const fs::path p = dir_ / "in" / name;
    fs::create_directories(p.parent_path());
    env_.text_file(p, std::move(paras));
    return p;
  }
  // Runs the job to its end in "job" and returns its summary. The items are passed as given, so a
  // test can choose list names that differ from the files' real names.
  Result<ReadySummary> run(const std::vector<ReadyInput>& items, const ReadyOptions& options,
                           std::function<void(std::uint64_t, const std::string&)> progress = {}) {
    return run_ready_job(*files::Folder::open(dir_ / "job"), items, options, stop_, env_.env(),
                         [&](std::uint64_t done, const std::string& file) {
                           // The callback is optional, and calling an empty std::function would
                           // throw.
                           if (progress) progress(done, file);
                         });
  }
};

// A captioned table of three rows and two columns that covers the awkward cases at once: a cell
// spanning two rows and a cell with a line break.
testing::TableSpec captioned_table() {
  testing::TableSpec t{3, 2, testing::texts({"분기별 예산"}), {}};
  // The cell at row 1, column 0 spans two rows, so no cell is given for row 2, column 0. The last
  // cell's two lines matter for the column width, which follows the longest line and not the whole
  // text.
  t.cells = {testing::CellSpec{0, 0, 1, 1, testing::texts({"항목"})},
             testing::CellSpec{0, 1, 1, 1, testing::texts({"금액"})},
             testing::CellSpec{1, 0, 2, 1, testing::texts({"인건비 및 운영비"})},
             testing::CellSpec{1, 1, 1, 1, testing::texts({"100"})},
             testing::CellSpec{2, 1, 1, 1, testing::texts({"2\n2000000"})}};
  return t;
}

// Follows one document of each outcome through the summary, the files on disk and the list
// workbook: one with a table and a phone number, one that cannot be read without a model, and one
// plain text.
TEST_F(ReadyRun, ThreeDocumentsWithAScannedOneWriteTheJobFolderAndTheList) {
  const fs::path report = hwpx("보고서.hwp", {testing::heading(1, "개요"), testing::ParaSpec{"연락처 010-1234-5678"},
                                              testing::table_para(captioned_table())});
  // The HWP extension with HWPX content: the facility reads it by its bytes.
  const fs::path scanned = dir_ / "in/스캔.pdf";
  // This particular failure must count as skipped and not as failed, because the document is sound
  // and only the recognition model is missing.
  env_.failing_file(scanned, "스캔 PDF 는 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)");
  const fs::path memo = text("메모.txt", {"메모 한 줄"});
  // Output names come from the list name, not the path: "가/보고서.hwp" becomes "가_보고서.hwp" with the
  // slash replaced.
  auto summary = run({{report, "가/보고서.hwp"}, {scanned, "스캔.pdf"}, {memo, "메모.txt"}}, ReadyOptions{});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->ok, 2u);
  EXPECT_EQ(summary->skipped, 1u);
  EXPECT_EQ(summary->failed, 0u);
  EXPECT_EQ(summary->tables, 1u);
  EXPECT_EQ(summary->pii, 1u);

  const fs::path job = dir_ / "job";
  EXPECT_TRUE(fs::exists(job / "md/가_보고서.hwp.md"));
  EXPECT_TRUE(fs::exists(job / "json/가_보고서.hwp.json"));
  EXPECT_TRUE(fs::exists(job / "md/메모.txt.md"));
  // A document without tables gets no workbook, not an empty one.
  EXPECT_FALSE(fs::exists(job / "표/메모.txt.xlsx"));
  // Outputs that are written under a temporary name must have been renamed or removed by the end
  // of the run.
  EXPECT_TRUE(testing::temporary_files_in(job).empty());

  const auto record = Json::parse(slurp(job / "json/가_보고서.hwp.json"));
  EXPECT_EQ(record["tables"], 1);
  EXPECT_EQ(record["privacy"]["method"], "mask");
  EXPECT_EQ(record["privacy"]["pii_found"], 1);
  // The record carries its text as chunks, so the paragraphs entry stays present but null.
  EXPECT_TRUE(record["content"]["paragraphs"].is_null());
  EXPECT_EQ(record["source"]["relative_path"], "가/보고서.hwp");

  const auto list = testing::read_xlsx_back(job / "목록.xlsx");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->sheets.size(), 1u);
  const auto& sheet = list->sheets[0];
  EXPECT_EQ(sheet.name, "목록");
  EXPECT_EQ(sheet.row_texts(0), (std::vector<std::string>{"파일", "형식", "결과", "제목", "문서번호", "날짜", "부서",
                                                           "AI 질문용 카드", "표", "글자 수", "가린 개인정보",
                                                           "확인할 점"}));
  // One width for each of the twelve columns, in the order of the header row above.
  const std::vector<double> widths = {40, 7, 9, 40, 16, 12, 14, 14, 6, 9, 12, 50};
  for (int c = 0; c < 12; ++c) EXPECT_EQ(sheet.widths.at(c), widths[static_cast<std::size_t>(c)]) << c;
  const auto& head = sheet.at(0, 0)->style;
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.font_rgb, "FFFFFFFF");
  EXPECT_EQ(head.fill_rgb, "FF0E7490");
  EXPECT_EQ(head.horizontal, "center");
  // One frozen row and no frozen column: the header stays in view while the list scrolls.
  EXPECT_EQ(sheet.frozen, (std::pair{1, 0}));
  // Twelve columns reach L, and the header plus three documents make four rows; the skipped
  // document is inside the filter range too.
  EXPECT_EQ(sheet.autofilter, "A1:L4");
  EXPECT_EQ(sheet.at(1, 2)->text, "변환");
  // The format column follows the extension, although the content of this file is HWPX.
  EXPECT_EQ(sheet.at(1, 1)->text, "hwp");
  // Counts are stored as numbers, which lets the user sort and sum them; text cells would not
  // allow that.
  EXPECT_EQ(sheet.at(1, 8)->type, testing::XlsxCell::Type::kNumber);
  EXPECT_EQ(sheet.at(1, 8)->number, 1);
  EXPECT_EQ(sheet.at(1, 11)->text, "개인정보 가림 (전화번호 1) — 빠진 곳이 없는지 확인");
  EXPECT_EQ(sheet.at(2, 2)->text, "건너뜀");
  EXPECT_EQ(sheet.at(2, 1)->text, "pdf");
  EXPECT_EQ(sheet.at(2, 11)->text, kScannedSkipped);
  EXPECT_EQ(sheet.at(3, 2)->text, "변환");
}

// The caption takes the first row and a blank row follows, so table row r stands at sheet row r +
// 2 when counted from zero.
TEST_F(ReadyRun, TableWorkbookPutsTheCaptionAboveAndMergesSpans) {
  const fs::path report = hwpx("표.hwpx", {testing::ParaSpec{"본문"}, testing::table_para(captioned_table())});
  auto summary = run({{report, "표.hwpx"}}, ReadyOptions{false, false, 1000});
  ASSERT_TRUE(summary) << summary.error();
  const auto book = testing::read_xlsx_back(dir_ / "job/표/표.hwpx.xlsx");
  ASSERT_TRUE(book);
  ASSERT_EQ(book->sheets.size(), 1u);
  const auto& s = book->sheets[0];
  EXPECT_EQ(s.name, "표1");
  EXPECT_EQ(s.at(0, 0)->text, "분기별 예산");
  EXPECT_TRUE(s.at(0, 0)->style.bold);
  EXPECT_EQ(s.at(0, 0)->style.font_size, 12);
  // The blank row between caption and table holds no cell at all.
  EXPECT_EQ(s.at(1, 0), nullptr);
  EXPECT_EQ(s.at(2, 0)->text, "항목");
  EXPECT_EQ(s.at(3, 0)->text, "인건비 및 운영비");
  EXPECT_EQ(s.at(4, 1)->text, "2\n2000000");
  // The spanning cell covers table rows 1 and 2, which are sheet rows 3 and 4 from zero and rows 4
  // and 5 in the sheet's own numbering.
  EXPECT_EQ(s.merges, std::vector<std::string>{"A4:A5"});
  const auto& head = s.at(2, 1)->style;
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.fill_rgb, "FFE2ECF5");
  EXPECT_EQ(head.border, "thin,thin,thin,thin");
  const auto& body = s.at(3, 1)->style;
  EXPECT_FALSE(body.bold);
  EXPECT_EQ(body.border, "thin,thin,thin,thin");
  EXPECT_EQ(body.vertical, "top");
  EXPECT_TRUE(body.wrap);
  // Column A: "인건비 및 운영비" is 7 wide characters and 2 blanks = 16, plus 2; column B's widest line
  // is "2000000", 7 + 2 = 9.
  EXPECT_EQ(s.widths.at(0), 18);
  EXPECT_EQ(s.widths.at(1), 9);
}

// Sheets cannot hold overlapping merged ranges, so a span that meets an earlier one has to give
// way without losing the workbook or the cell's text.
TEST_F(ReadyRun, OverlappingMergesAreCutBackNotFatal) {
  // b starts inside a; d overlaps c from its first cell; e only reaches into nothing merged.
  DocTable t{3, 3, std::nullopt,
             {{0, 0, 2, 2, "a"}, {1, 1, 1, 2, "b"}, {0, 2, 2, 1, "c"}, {1, 2, 2, 1, "d"}, {2, 0, 1, 2, "e"}}};
  // The workbook writer is called directly here, with no run before it to make the folder.
  fs::create_directories(dir_ / "job");
  ASSERT_TRUE(write_table_workbook(dir_ / "job/merged.xlsx", {t}));
  const auto book = testing::read_xlsx_back(dir_ / "job/merged.xlsx");
  ASSERT_TRUE(book);
  ASSERT_EQ(book->sheets.size(), 1u);
  // Without a caption the table starts at A1. Cell a takes A1:B2 and c takes C1:C2; b begins at B2
  // inside a, and d would need C2:C3 but C2 belongs to c, so neither is merged. Cell e meets
  // nobody and keeps A3:B3.
  EXPECT_EQ(book->sheets[0].merges, (std::vector<std::string>{"A1:B2", "C1:C2", "A3:B3"}));
  // C2 lies under the merge of c, yet the text of d is still stored there.
  const auto* d = book->sheets[0].at(1, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "d");
}

// Outputs of one document are all or nothing: when its table workbook cannot be written, its
// Markdown, record and cards must be absent as well, and the next document still converts.
TEST_F(ReadyRun, ADocumentThatFailsLeavesNoOutputAndItsErrorInTheList) {
  const fs::path report = hwpx("표.hwpx", {testing::ParaSpec{"연락처 010-1234-5678"}, testing::table_para(captioned_table())});
  const fs::path memo = text("메모.txt", {"메모"});
  fs::create_directories(dir_ / "job");
  // A plain file with the folder's name makes creating the tables folder fail. The memo has no
  // table, so it never needs that folder and comes out well.
  std::ofstream(dir_ / "job/표") << "a file where the tables folder goes";
  auto summary = run({{report, "표.hwpx"}, {memo, "메모.txt"}}, ReadyOptions{});
  ASSERT_TRUE(summary);
  EXPECT_EQ(ready::item_status_name(summary->files[0].status), "error");
  EXPECT_EQ(ready::item_status_name(summary->files[1].status), "ok");
  EXPECT_FALSE(fs::exists(dir_ / "job/md/표.hwpx.md"));
  EXPECT_FALSE(fs::exists(dir_ / "job/json/표.hwpx.json"));
  // The cards of all documents share one file, so a failed document has to be kept out of it and
  // cannot simply be deleted afterwards.
  EXPECT_EQ(slurp(dir_ / "job/AI질문용카드.jsonl").find("표.hwpx"), std::string::npos);
  const auto list = testing::read_xlsx_back(dir_ / "job/목록.xlsx");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->sheets[0].at(1, 2)->text, "못 읽음");
  // The user learns the reason from the list, so it must carry the same sentence as the summary.
  EXPECT_EQ(list->sheets[0].at(1, 11)->text, summary->files[0].message);
  EXPECT_FALSE(summary->files[0].message.empty());
}

// Distinct list names can lead to the same output name, and long ones can pass the file system's
// limit; both must still give one pair of files per document.
TEST_F(ReadyRun, OutputNamesAreSafeAndRepeatsAreNumbered) {
  const fs::path a = text("a.txt", {"첫째"});
  const fs::path b = text("b.txt", {"둘째"});
  const std::string deep = testing::repeat("가", 30) + "/" + testing::repeat("나", 70) + ".txt";  // 304 bytes
  // Six items use just two source files, since here the list names matter and not the contents.
  auto summary = run({{a, "가/보고서.hwp"}, {b, "나/보고서.hwp"}, {a, "보고서.hwp"}, {b, "보고서.hwp"}, {a, deep}, {b, deep}},
                     ReadyOptions{false, false, 1000});
  ASSERT_TRUE(summary);
  for (const auto& f : summary->files) EXPECT_EQ(ready::item_status_name(f.status), "ok") << f.rel << ": " << f.message;
  std::size_t long_names = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "job/json")) {
    const std::string name = entry.path().filename().string();
    // 255 bytes is the usual limit for one file name, and it has to hold with the ".json" ending
    // included. The cut must also fall between characters, because half a Korean syllable would be
    // invalid UTF-8.
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(text::is_valid_utf8(name));
    if (name.starts_with("가가가")) ++long_names;
  }
  // Both deep documents have the same list name, so the cut has to leave room for what tells them
  // apart; otherwise one would overwrite the other.
  EXPECT_EQ(long_names, 2u);
  // The number goes after the whole name and before the added ending, giving "보고서.hwp_2.md". The
  // first two need none, as their folder is part of the name.
  for (const char* name : {"가_보고서.hwp", "나_보고서.hwp", "보고서.hwp", "보고서.hwp_2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(dir_ / "job/md" / (std::string(name) + ".md")));
    EXPECT_TRUE(fs::exists(dir_ / "job/json" / (std::string(name) + ".json")));
  }
}

// A stop takes effect between documents: the one under way is finished and written, and later ones
// are listed but not converted.
TEST_F(ReadyRun, AStopDuringTheSecondOfFiveEndsAfterIt) {
  std::vector<ReadyInput> items;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    items.push_back({text(name, {"문서 " + name}), name});
  }
  // A report with done at 1 comes when the first document is finished and the second is starting,
  // so the flag is set during the second.
  auto summary = run(items, ReadyOptions{}, [&](std::uint64_t done, const std::string&) {
    if (done == 1) stop_->store(true);
  });
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files.size(), 2u);
  // The list still names all five: the three never reached as not converted.
  const auto list = testing::read_xlsx_back(dir_ / "job/목록.xlsx");
  ASSERT_TRUE(list);
  const auto& sheet = list->sheets[0];
  // The header and five documents; the row count does not shrink to the two that were converted.
  EXPECT_EQ(sheet.row_count(), 6);
  EXPECT_EQ(sheet.autofilter, "A1:L6");
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(sheet.at(r, 0)->text, std::to_string(r) + ".txt");
    EXPECT_EQ(sheet.at(r, 1)->text, "txt");
    EXPECT_EQ(sheet.at(r, 2)->text, r <= 2 ? "변환" : "변환 안 함");
    if (r > 2) {
      EXPECT_EQ(sheet.at(r, 11)->text, "멈춰서 변환하지 않았어요");
      // The number of cards is a written zero for a document that was not reached, not an empty
      // cell.
      EXPECT_EQ(sheet.at(r, 7)->number, 0);
    }
  }
  // Each of these one-line documents makes one card, so two line ends mean two documents.
  const std::string cards = slurp(dir_ / "job/AI질문용카드.jsonl");
  EXPECT_EQ(std::count(cards.begin(), cards.end(), '\n'), 2);
  // Documents converted ahead of the stop leave no output of their own.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "job/md"), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "job/json"), fs::directory_iterator()), 2);
}

// Documents are converted side by side, the long ones finishing last, but every output keeps the
// list order: the summary, the cards and the list workbook.
TEST_F(ReadyRun, DocumentsOfMixedLengthsComeOutInListOrder) {
  std::vector<ReadyInput> items;
  // Every third document has 400 paragraphs and the others one. Long ones start the list and recur
  // through it, so writing results as they finish would show up as a changed order.
  for (int i = 0; i < 24; ++i) {
    // Two digits with a leading zero keep the names the same length, from 00.txt to 23.txt.
    const std::string name = fmt::format("{:02}.txt", i);
    std::vector<std::string> paras(i % 3 == 0 ? 400 : 1, "문서 " + name + " 내용");
    items.push_back({text(name, std::move(paras)), name});
  }
  auto summary = run(items, ReadyOptions{});
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->files.size(), items.size());
  std::istringstream cards(slurp(dir_ / "job/AI질문용카드.jsonl"));
  // Collects the file of each run of neighbouring cards. A long document may give many cards but
  // counts once; if cards of two documents were mixed, a file would appear again and the size
  // check below would fail.
  std::vector<std::string> carded;
  for (std::string line; std::getline(cards, line);) {
    const std::string file = Json::parse(line)["file"];
    if (carded.empty() || carded.back() != file) carded.push_back(file);
  }
  const auto list = testing::read_xlsx_back(dir_ / "job/목록.xlsx");
  ASSERT_TRUE(list);
  // Stops here on a mismatch, because the loop indexes this list by the position of the items.
  ASSERT_EQ(carded.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].rel);
    EXPECT_EQ(summary->files[i].rel, items[i].rel);
    EXPECT_EQ(carded[i], items[i].rel);
    // Row 0 is the header, so document i stands in row i + 1.
    EXPECT_EQ(list->sheets[0].at(static_cast<int>(i) + 1, 0)->text, items[i].rel);
  }
}

// Compares a card line as exact text, which fixes the key order, the missing blanks and the
// closing line end. With masking off, the phone number must appear unchanged.
TEST_F(ReadyRun, CardLinesAreCompactAndMaskFalseIsRecorded) {
  const fs::path memo = text("메모.txt", {"회의 메모", "연락처 010-1234-5678"});
  auto summary = run({{memo, "폴더/메모.txt"}}, ReadyOptions{false, false, 1000});
  ASSERT_TRUE(summary);
  // sha256("x") begins 2d711642b726b044; 7 syllables and ⌈13 / 4⌉ for the number make 11 tokens.
  EXPECT_EQ(slurp(dir_ / "job/AI질문용카드.jsonl"),
            R"({"chunk_index":0,"doc_date":null,"doc_id":"2d711642b726b044","file":"폴더/메모.txt",)"
            R"("heading_path":[],"kind":"text","masked":false,"text":"회의 메모\n연락처 010-1234-5678",)"
            R"("title":"메모","token_estimate":11})"
            "\n");
  const auto record = Json::parse(slurp(dir_ / "job/json/폴더_메모.txt.json"));
  // The count is null and not 0: zero would claim a search that found nothing, while here masking
  // was off.
  EXPECT_EQ(json::dump(record["privacy"]), R"({"mapping_kept":false,"masked":false,"method":"none","pii_found":null})");
  EXPECT_EQ(record["tables"], 0);
  // The run's chunks are the record's.
  EXPECT_TRUE(record["content"]["paragraphs"].is_null());
  // The record and the cards must agree, so the single chunk holds the same text as the card line
  // above.
  ASSERT_EQ(record["content"]["chunks"].size(), 1u);
  EXPECT_EQ(record["content"]["chunks"][0]["text"], "회의 메모\n연락처 010-1234-5678");
}

// Starting and working are separate steps, which lets several jobs be started within one second of
// the fixed clock before any has finished. Each must still get its own folder.
TEST_F(ReadyRun, StartedRunSendsEventsInOrderAndTakesAFolderOfItsOwn) {
  std::vector<std::string> paths;
  for (const char* name : {"하나.txt", "둘.txt"}) paths.push_back(text(name, {name}).string());
  testing::CaptureSink sink;
  const fs::path out = dir_ / "out";
  // The output folder is given, so the failed default folder passed beside it must not matter.
  auto first = start_ready_job({"job-1", paths, ReadyOptions{}, out.string()}, fail(std::string("no root")), stop_,
                               env_.env(), sink);
  auto second = start_ready_job({"job-2", paths, ReadyOptions{}, out.string()}, fail(std::string("no root")), stop_,
                                env_.env(), sink);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(fs::path(first->job_dir).filename(), "하나_20250301-120000");
  // The first job has not worked yet, so its name is taken only by a pending folder; that alone
  // must push the second job to "_2".
  EXPECT_EQ(fs::path(second->job_dir).filename(), "하나_20250301-120000_2");
  // Until its list is written a job's folder says it is not complete; a killed run leaves it so.
  EXPECT_FALSE(fs::exists(first->job_dir));
  // Starting already creates the pending folder, which is what reserves the name.
  EXPECT_TRUE(fs::is_directory(first->job_dir + std::string(kPendingJobEnding)));
  // Only the first job works; the second stays pending, so the events collected below belong to
  // one job.
  first->work();
  EXPECT_TRUE(fs::exists(fs::path(first->job_dir) / "목록.xlsx"));
  EXPECT_FALSE(fs::exists(first->job_dir + std::string(kPendingJobEnding)));
  // A third run of that second passes over the complete folder's name and the pending one's.
  auto third = start_ready_job({"job-5", paths, ReadyOptions{}, out.string()}, fail(std::string("no root")), stop_,
                               env_.env(), sink);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(fs::path(third->job_dir).filename(), "하나_20250301-120000_3");

  const auto events = sink.events();
  // Two documents give four events: one as each document starts, one with both done and no file
  // name, and the final one with the summary.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "ready-progress");
  EXPECT_EQ(events[0].second,
            R"({"id":"job-1","state":"running","done":0,"total":2,"file":"하나.txt","summary":null,"error":null})");
  EXPECT_EQ(events[1].second,
            R"({"id":"job-1","state":"running","done":1,"total":2,"file":"둘.txt","summary":null,"error":null})");
  EXPECT_EQ(events[2].second,
            R"({"id":"job-1","state":"running","done":2,"total":2,"file":"","summary":null,"error":null})");
  const Json last = Json::parse(events[3].second);
  EXPECT_EQ(last["state"], "done");
  EXPECT_EQ(last["done"], 2);
  EXPECT_EQ(last["summary"]["ok"], 2);
  // The summary names the final folder, not the pending one the files were written in.
  EXPECT_EQ(last["summary"]["outDir"], first->job_dir);
  EXPECT_TRUE(last["error"].is_null());
  // The keys are compared as a list, so their order in the message is part of the check.
  std::vector<std::string> keys;
  for (const auto& [k, v] : last["summary"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"outDir", "files", "ok", "skipped", "failed", "chunks", "tables", "pii"}));

  // The default folder's failure is the reply when no folder is given; no input is refused.
  auto no_root = start_ready_job({"job-3", paths, ReadyOptions{}, std::string("  ")}, fail(std::string("저장 폴더 없음")),
                                 stop_, env_.env(), sink);
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error(), "저장 폴더 없음");
  // Here the output folder is valid and the one input does not exist, so the refusal has to come
  // from the empty input list.
  auto nothing = start_ready_job({"job-4", {(dir_ / "없음").string()}, ReadyOptions{}, out.string()},
                                 fail(std::string()), stop_, env_.env(), sink);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), kNoInput);
}

// A stop set before any document begins still leaves a complete job folder with its list and cards
// file, and the last event says stopped instead of done.
TEST_F(ReadyRun, AStopBeforeTheEndStillWritesAndEndsStopped) {
  const std::string path = text("하나.txt", {"하나"}).string();
  testing::CaptureSink sink;
  auto run = start_ready_job({"s", {path}, ReadyOptions{}, (dir_ / "out").string()}, fail(std::string()), stop_,
                             env_.env(), sink);
  ASSERT_TRUE(run);
  // The flag is set after the start and before the work, so the job has its folder but converts
  // nothing.
  stop_->store(true);
  run->work();
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Json::parse(events[1].second)["state"], "stopped");
  EXPECT_EQ(Json::parse(events[1].second)["done"], 0);
  EXPECT_TRUE(fs::exists(fs::path(run->job_dir) / "목록.xlsx"));
  EXPECT_TRUE(fs::exists(fs::path(run->job_dir) / "AI질문용카드.jsonl"));
}

// When the run as a whole cannot go on, the work function reports it through an event, since its
// caller gets no result back.
TEST_F(ReadyRun, AFailedRunEndsWithTheErrorEvent) {
  const std::string path = text("하나.txt", {"하나"}).string();
  testing::CaptureSink sink;
  auto run = start_ready_job({"e", {path}, ReadyOptions{}, (dir_ / "out").string()}, fail(std::string()), stop_,
                             env_.env(), sink);
  ASSERT_TRUE(run);
  // A file where the md folder should go.
  std::ofstream(fs::path(run->job_dir + std::string(kPendingJobEnding)) / "md") << "x";
  run->work();
  const auto events = sink.events();
  // The Markdown folder is needed before the first document, so no running event comes ahead of
  // the error.
  ASSERT_EQ(events.size(), 1u);
  const Json last = Json::parse(events[0].second);
  EXPECT_EQ(last["state"], "error");
  EXPECT_TRUE(last["summary"].is_null());
  EXPECT_TRUE(last["error"].get<std::string>().starts_with("결과 폴더를 만들 수 없어요: "));
}

}  // namespace
}  // namespace velmora::ready

namespace velmora::ready {
namespace {

// Every output of a job folder as plain text: the text files as they are, workbooks inflated.
std::string job_outputs(const fs::path& job) {
  std::string all;
  // Walks sub-folders too, so an output added in a new place is searched without changing this
  // helper.
  for (const auto& entry : fs::recursive_directory_iterator(job)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = slurp(entry.path());
    // A workbook is a zip whose parts are normally compressed, so a search of its raw bytes could
    // miss a value that is there.
    if (entry.path().extension() == ".xlsx") {
      for (const auto& [name, data] : testing::read_zip_entries({bytes.begin(), bytes.end()})) all += data;
    } else {
      all += bytes;
    }
    // The line end keeps the tail of one file and the head of the next from joining into a false
    // match.
    all += '\n';
  }
  return all;
}

// Plants the same person in a heading, a paragraph, a table caption, table cells and a text file,
// then searches the whole job folder for pieces that masking has to remove.
TEST_F(ReadyRun, WithMaskOnNoPlantedValueReachesAnyOutput) {
  // What the masking page hides with its defaults: the middle of a number, the back of a resident number.
  // The account number is found only through its label cell beside it.
  const std::vector<std::string> planted = {"홍길동", "-2345-", "-1234567", "gildong@example", "123-456789"};
  testing::TableSpec table{3, 2, testing::texts({"홍길동님 연락처 gildong@example.com"}), {}};
  table.cells = {testing::CellSpec{0, 0, 1, 1, testing::texts({"이름"})},
                 testing::CellSpec{0, 1, 1, 1, testing::texts({"전화"})},
                 testing::CellSpec{1, 0, 1, 1, testing::texts({"홍길동님"})},
                 testing::CellSpec{1, 1, 1, 1, testing::texts({"010-2345-6789"})},
                 testing::CellSpec{2, 0, 1, 1, testing::texts({"급여 계좌"})},
                 testing::CellSpec{2, 1, 1, 1, testing::texts({"110-123-456789"})}};
  hwpx("자료/명부.hwpx", {testing::heading(1, "홍길동님 담당 업무"),
                          testing::ParaSpec{"주민등록번호 880214-1234567 확인"}, testing::table_para(table)});
  const fs::path memo = dir_ / "in/자료/메모.txt";
  // Written to disk directly and not registered with the environment, so the real text reader
  // handles it.
  std::ofstream(memo) << "홍길동님 연락처 010-2345-6789\n메일 gildong@example.com\n";

  // The run without masking is the control: it proves that the values do reach the outputs and
  // that the search can find them, so their absence in the masked run means something.
  for (const bool mask : {true, false}) {
    SCOPED_TRACE(mask);
    const auto items = collect_ready_inputs({(dir_ / "in/자료").string()}, dir_ / "out");
    ASSERT_EQ(items.size(), 2u);
    // Clears the outputs of the previous pass, which would otherwise be searched along with the
    // new ones.
    fs::remove_all(dir_ / "job");
    auto summary = run(items, ReadyOptions{mask, false, 1000});
    ASSERT_TRUE(summary);
    // A document that failed would leave no output and so hide every value for the wrong reason;
    // both must have converted before the search counts.
    ASSERT_EQ(summary->ok, 2u) << summary->files[0].message << summary->files[1].message;
    const std::string outputs = job_outputs(dir_ / "job");
    for (const auto& value : planted) {
      SCOPED_TRACE(value);
      // One condition serves both passes: with masking on a value must not be found, and with
      // masking off it must be.
      EXPECT_EQ(outputs.find(value) != std::string::npos, !mask);
    }
  }
}

}  // namespace
}  // namespace velmora::ready
