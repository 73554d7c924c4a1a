// One document of several paragraphs through the three ways a user takes it away: the masked copy
// of the masking page, the folder check's records and report, and the AI-ready job folder. Each
// finds the same personal data and none of them keeps a planted value.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mask/folder_scan.hpp"
#include "mask/mask.hpp"
#include "sheet/sheet.hpp"
#include "mask_doc/doc_mask.hpp"
#include "ready/preview.hpp"
#include "ready/ready_env.hpp"
#include "ready/run.hpp"
#include "support/command_probe.hpp"
#include "support/hwpx_builder.hpp"
#include "support/leak_check.hpp"
#include "support/leak_docs.hpp"
#include "util/folder_walk.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Names after a label that follows another label, an attendee list, a name written with blanks,
// a labelled address in a middle paragraph and two addresses in one paragraph.
const std::vector<std::string> kParagraphs = {
    "2025년 봄 주민 간담회 결과 보고",
    "신청인 성명: 김민수",
    "참석자: 박서준, 최지우, 정해인",
    "주소: 서울특별시 중구 세종대로 110",
    "연락처 010-2468-1357",
    "행사장 부산광역시 해운대구 해운대로 264, 뒤풀이 대전광역시 유성구 대학로 99",
    "성 명 : 한 가 람",
    "이상입니다.",
};
const std::vector<std::string> kSecrets = {"김민수", "박서준", "최지우", "정해인", "세종대로",
                                           "해운대로 264", "대학로 99", "2468", "한 가 람"};
const std::map<std::string, std::size_t> kExpectedCounts = {{"이름", 5}, {"전화번호", 1}, {"주소", 3}};

class MaskedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string body;
    for (const auto& p : kParagraphs) body += testing::hwpx_text_para(p);
    testing::HwpxPackage package;
    package.sections = {{"Contents/section0.xml", testing::hwpx_section_xml(body)}};
    fs::create_directories(in());
    testing::write_bytes(in() / "간담회.hwpx", testing::build_hwpx(package));
    std::string lines;
    for (const auto& p : kParagraphs) lines += p + "\n";
    std::ofstream(in() / "간담회.txt", std::ios::binary) << lines;
  }
  fs::path in() const { return dir_ / "문서함"; }

  // The folder check with AI-ready records, masking with '*', into "검사".
  Result<mask::PiiScanReport> scan_folder(const fs::path& folder) {
    pdf::PdfEngineSlot pdf_slot;
    pdf::PdfPasswords passwords;
    const read::ReadEnv read{pdf::PdfEnv{pdf_slot, passwords, testing::repo_models_dir()}, std::nullopt};
    const mask::FolderScanEnv scan_env{read, ner_, engine::ModelsDir::fixed(dir_ / "no-models"), sink_, ready_.clock()};
    return mask::pii_scan_folder_job(folder, dir_ / "검사", {}, true, false, scan_env);
  }

  testing::TempDir dir_;
  testing::ReadyEnv ready_;
  pii::NerSlot ner_;
  testing::CaptureSink sink_;
};

TEST_F(MaskedOutputs, MaskingPageFolderCheckAndAiReadyFindTheSameAndKeepNothing) {
  // The masking page: scan, keep every finding, save.
  const auto found = mask_doc::mask_doc_find(ner_, engine::ModelsDir::fixed(dir_ / "no-models"), in() / "간담회.hwpx", {});
  ASSERT_TRUE(found) << found.error();
  std::map<std::string, std::size_t> page_counts;
  std::vector<pii::DocSpan> spans;
  for (const auto& f : found->findings) {
    ++page_counts[f.label];
    spans.push_back({f.para, f.a, f.b});
  }
  EXPECT_EQ(page_counts, kExpectedCounts);
  const fs::path copy = dir_ / "copy" / "간담회_가림.hwpx";
  fs::create_directories(copy.parent_path());
  ASSERT_TRUE(mask_doc::mask_doc_write(in() / "간담회.hwpx", spans, copy));
  EXPECT_EQ(testing::folder_leaks(copy.parent_path(), kSecrets), std::vector<std::string>{});

  // The folder check, masking with '*'.
  const auto report = scan_folder(in());
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 2u);
  for (const auto& item : report->files) {
    SCOPED_TRACE(item.rel);
    EXPECT_EQ(item.counts, kExpectedCounts);
  }
  EXPECT_EQ(testing::folder_leaks(dir_ / "검사", kSecrets), std::vector<std::string>{});

  // The AI-ready run with its default options.
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto summary = ready::run_ready_job(*files::Folder::open(dir_ / "ai"), ready::collect_ready_inputs({in().string()}, dir_ / "ai"), {},
                                            stop, ready_.env(), [](std::uint64_t, const std::string&) {});
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(summary->files.size(), 2u);
  for (const auto& item : summary->files) {
    SCOPED_TRACE(item.rel);
    EXPECT_EQ(ready::item_status_name(item.status), "ok") << item.message;
    EXPECT_EQ(item.pii_by_kind, kExpectedCounts);
  }
  EXPECT_EQ(testing::folder_leaks(dir_ / "ai", kSecrets), std::vector<std::string>{});
  EXPECT_NE(testing::slurp(dir_ / "ai" / "md" / "문서함_간담회.txt.md").find("010-****-1357"), std::string::npos)
      << "a number keeps its first and last groups, as on the masking page";
}

// A customer list whose names stand only under their column's header ("성명"), a row without its
// phone number, and a memo naming people by their job titles: the folder check and the AI-ready run
// hide every name and leave the header words ("휴대전화", "담당") as they are.
TEST_F(MaskedOutputs, NamesUnderAColumnHeaderAndBeforeJobTitlesAreHidden) {
  const fs::path folder = dir_ / "명단";
  fs::create_directories(folder);
  {
    const std::string name = (folder / "고객명단.xlsx").string();
    lxw_workbook* book = workbook_new(name.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "고객");
    const std::vector<std::vector<const char*>> rows = {
        {"번호", "성명", "휴대전화", "담당"},
        {"1", "김하늘", "010-1111-2222", "이준호"},
        {"2", "박보영", "", ""},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (*rows[r][c]) worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c], nullptr);
      }
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  }
  std::ofstream(folder / "메모.txt", std::ios::binary) << "작성자:홍길동과장\n검토 이영희 대리, 정우성 부장\n담당:한지민\n";
  const std::vector<std::string> secrets = {"김하늘", "박보영", "이준호", "홍길동", "이영희", "정우성", "한지민"};

  const auto report = scan_folder(folder);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->by_kind, (std::map<std::string, std::size_t>{{"이름", 7}, {"전화번호", 1}}));
  EXPECT_EQ(testing::folder_leaks(dir_ / "검사", secrets), std::vector<std::string>{});

  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto summary = ready::run_ready_job(*files::Folder::open(dir_ / "ai"), ready::collect_ready_inputs({folder.string()}, dir_ / "ai"), {},
                                            stop, ready_.env(), [](std::uint64_t, const std::string&) {});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(testing::folder_leaks(dir_ / "ai", secrets), std::vector<std::string>{});
  EXPECT_NE(testing::slurp(dir_ / "ai" / "md" / "명단_고객명단.xlsx.md").find("[고객] 번호 | 성명 | 휴대전화 | 담당"),
            std::string::npos);
}

// An application form filled by a program that gave its fields values and drew nothing: the values
// are read where the fields stand, found and hidden in the folder check's records and in the
// AI-ready outputs alike.
TEST_F(MaskedOutputs, ValuesOfPdfFormFieldsWithoutAppearancesAreFoundAndHidden) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  const fs::path folder = dir_ / "신청";
  fs::create_directories(folder);
  fs::copy_file(testing::pdf_fixture("form_unstyled.pdf"), folder / "신청서.pdf");
  const std::vector<std::string> secrets = {"박서연", "2468"};
  const auto report = scan_folder(folder);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_EQ(report->files[0].counts, (std::map<std::string, std::size_t>{{"이름", 1}, {"전화번호", 1}}));
  EXPECT_EQ(testing::folder_leaks(dir_ / "검사", secrets), std::vector<std::string>{});
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto summary = ready::run_ready_job(*files::Folder::open(dir_ / "ai"), ready::collect_ready_inputs({folder.string()}, dir_ / "ai"), {},
                                            stop, ready_.env(), [](std::uint64_t, const std::string&) {});
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(summary->files.size(), 1u);
  EXPECT_EQ(summary->files[0].pii_by_kind, (std::map<std::string, std::size_t>{{"이름", 1}, {"전화번호", 1}}));
  EXPECT_EQ(testing::folder_leaks(dir_ / "ai", secrets), std::vector<std::string>{});
  EXPECT_NE(testing::slurp(dir_ / "ai" / "md" / "신청_신청서.pdf.md").find("010-****-1357"), std::string::npos);
}

// ---- Every output of one document --------------------------------------------------------------

// The lines of a Markdown table whose cells do not match its separator's: "{line}" for each; a
// table is a run of lines starting with '|', and "\|" is a bar inside a cell.
std::vector<std::string> uneven_table_rows(const std::string& markdown) {
  std::vector<std::string> uneven;
  std::vector<std::string> table;
  const auto places = [](const std::string& line) {
    std::size_t bars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\') ? 1 : 0;
    return bars;
  };
  const auto close = [&] {
    const auto separator = std::find_if(table.begin(), table.end(), [](const std::string& l) { return l.starts_with("| ---"); });
    if (separator != table.end()) {
      for (const std::string& line : table) {
        if (places(line) != places(*separator)) uneven.push_back(line);
      }
    }
    table.clear();
  };
  std::istringstream in(markdown);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('|')) {
      table.push_back(line);
    } else {
      close();
    }
  }
  close();
  return uneven;
}

// Each shape through every output a user takes away: the masked copy of the masking page (word
// processor documents), the folder check's report and records, the AI-ready run's folder (Markdown,
// JSON, cards, the table workbooks) and the AI-ready preview (chunks and table cells). A value hidden
// in one of them is hidden in all.
TEST_F(MaskedOutputs, EveryOutputOfADocumentHidesTheSameValues) {
  for (const testing::LeakDoc& shape : testing::leak_docs()) {
    SCOPED_TRACE(shape.what);
    if (shape.file.ends_with(".pdf") && !testing::pdfium_installed()) continue;
    const fs::path folder = dir_ / shape.what;
    fs::create_directories(folder);
    const fs::path source = folder / shape.file;
    ASSERT_TRUE(shape.write(source));
    std::vector<testing::DocOutput> outputs;

    if (mask_doc::doc_format_of(source)) {
      const auto found = mask_doc::mask_doc_find(ner_, engine::ModelsDir::fixed(dir_ / "no-models"), source, {});
      ASSERT_TRUE(found) << found.error();
      std::vector<pii::DocSpan> spans;
      for (const auto& f : found->findings) spans.push_back({f.para, f.a, f.b});
      const fs::path copy = dir_ / (shape.what + " 가림") / shape.file;
      fs::create_directories(copy.parent_path());
      const auto written = mask_doc::mask_doc_write(source, spans, copy);
      ASSERT_TRUE(written) << written.error();
      std::string error;
      outputs.push_back({"masked copy", testing::copy_parts(copy, &error)});
      ASSERT_EQ(error, "");
    }
    if (shape.file.ends_with(".pdf")) {
      // The masking page: scan, keep every box, save; then what the copy still shows.
      pdf::PdfEngineSlot pdf_slot;
      pdf::PdfPasswords passwords;
      const pdf::PdfEnv pdf{pdf_slot, passwords, testing::repo_models_dir()};
      const auto doc = mask::mask_scan_job(source.string(), {}, nullptr,
                                           mask::ScanEnv{pdf, ner_, engine::ModelsDir::fixed(dir_ / "no-models")},
                                           dir_ / (shape.what + " 찾기"));
      ASSERT_TRUE(doc) << doc.error();
      const fs::path copy = dir_ / (shape.what + " 가림") / "copy.pdf";
      fs::create_directories(copy.parent_path());
      const auto written = mask::mask_save_job(*doc, copy, pdf);
      ASSERT_TRUE(written) << written.error();
      std::string error;
      outputs.push_back({"masked copy", testing::pdf_copy_readable(source, copy, dir_ / (shape.what + " 그림"), &error)});
      ASSERT_EQ(error, "");
    }

    // A link is listed as passed over, never read: a file link and a folder link here.
    const std::size_t listed = shape.link ? 2 : 1;
    const fs::path scan_dir = dir_ / "검사";
    fs::remove_all(scan_dir);
    const auto report = scan_folder(folder);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->files.size(), listed);
    for (const auto& item : report->files) {
      EXPECT_NE(item.status, pii::ScanStatus::Error) << item.message;
      if (shape.link) {
        EXPECT_EQ(item.status, pii::ScanStatus::Skipped) << item.rel;
      }
    }
    outputs.push_back({"folder check", testing::folder_parts(scan_dir)});

    const fs::path job = dir_ / (shape.what + " AI");
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto summary = ready::run_ready_job(*files::Folder::open(job), ready::collect_ready_inputs({folder.string()}, job), {}, stop,
                                              ready_.env(), [](std::uint64_t, const std::string&) {});
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_EQ(summary->files.size(), listed);
    for (const auto& item : summary->files) {
      EXPECT_EQ(ready::item_status_name(item.status), shape.link ? "skipped" : "ok") << item.message;
      if (shape.link) {
        EXPECT_EQ(item.message, files::kLinkPassedOver);
      }
    }
    outputs.push_back({"AI-ready run", testing::folder_parts(job)});
    for (const auto& [part, data] : outputs.back().parts) {
      if (part.ends_with(".md")) {
        EXPECT_EQ(uneven_table_rows(data), std::vector<std::string>{}) << part;
      }
    }

    if (!shape.link) {
      const json::Json preview = ready::ready_preview(source, {}, ready_.env());
      outputs.push_back({"AI-ready preview", {{"reply", preview.dump()}}});
    }

    EXPECT_EQ(testing::kept_by_outputs(outputs, shape.secrets), std::vector<std::string>{});
    EXPECT_EQ(testing::hidden_by_outputs(outputs, shape.keep), std::vector<std::string>{});
  }
}

// A workbook whose one sheet inflates past the reader's part limit: rows of names and numbers.
std::vector<std::uint8_t> oversize_workbook() {
  const std::uint64_t limit = sheet::ReadLimits{}.max_part_bytes;
  std::string rows = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  rows.reserve(limit + 4096);
  for (std::uint64_t r = 1; rows.size() <= limit; ++r) {
    rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>김민수</t></is></c><c r="B{0}" t="inlineStr"><is><t>010-2468-1357</t></is></c></row>)", r);
  }
  rows += "</sheetData></worksheet>";
  return testing::write_zip({
      {"[Content_Types].xml", R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="명단" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", std::move(rows)},
  });
}

// A sheet too large to read and a PDF locked by a password are errors with a sentence the user can
// act on, in the folder check's report and in the AI-ready list, never clean nor empty.
TEST_F(MaskedOutputs, OversizeSheetAndLockedPdfAreErrorsEverywhere) {
  const fs::path folder = dir_ / "큰 파일";
  fs::create_directories(folder);
  testing::write_bytes(folder / "명단.xlsx", oversize_workbook());
  const bool with_pdf = testing::pdfium_installed();
  if (with_pdf) fs::copy_file(testing::pdf_fixture("aes256_user.pdf"), folder / "잠김.pdf");
  const std::string sheet_error = "명단.xlsx (명단 시트): 100MB 가 넘어 읽지 않았어요";

  const auto report = scan_folder(folder);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), with_pdf ? 2u : 1u);
  EXPECT_EQ(report->clean, 0u);
  EXPECT_EQ(report->failed, report->files.size());
  const std::string csv = testing::slurp(dir_ / "검사" / "검사보고서.csv");
  EXPECT_NE(csv.find(sheet_error), std::string::npos) << csv;

  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto summary = ready::run_ready_job(*files::Folder::open(dir_ / "ai"), ready::collect_ready_inputs({folder.string()}, dir_ / "ai"), {},
                                            stop, ready_.env(), [](std::uint64_t, const std::string&) {});
  ASSERT_TRUE(summary) << summary.error();
  const std::string book = testing::slurp(dir_ / "ai" / "목록.xlsx");
  std::string list;  // every part of the list workbook, inflated
  for (const auto& [part, data] : testing::read_zip_entries({book.begin(), book.end()})) list += data;
  std::vector<std::vector<std::string>> rows;
  for (const auto& item : summary->files) {
    rows.push_back({item.rel, std::string(ready::item_status_name(item.status)), item.message});
  }
  std::vector<std::vector<std::string>> expected = {{"큰 파일/명단.xlsx", "error", sheet_error}};
  if (with_pdf) expected.push_back({"큰 파일/잠김.pdf", "error", "암호가 걸린 PDF 예요"});
  EXPECT_EQ(rows, expected);
  for (const auto& row : expected) EXPECT_NE(list.find(row[2]), std::string::npos) << list;
  EXPECT_EQ(list.find("글 없음"), std::string::npos);
  EXPECT_EQ(list.find("PDF_PASSWORD"), std::string::npos);
  EXPECT_EQ(csv.find("PDF_PASSWORD"), std::string::npos);
  if (with_pdf) {
    EXPECT_NE(csv.find("암호가 걸린 PDF 예요"), std::string::npos) << csv;
  }
}

}  // namespace
}  // namespace velmora
