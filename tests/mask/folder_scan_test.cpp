// The folder check on folders built in each test: statuses, the size rule, the report file, the
// AI-ready records and what they must not give away.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai_ready/ai_ready.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/models_dir.hpp"
#include "engine/ocr.hpp"
#include "mask/folder_scan.hpp"
#include "pdf/pdf_support.hpp"
#include "support/command_probe.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/log_watch.hpp"
#include "support/sample_docs.hpp"
#include "support/structured_docs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Parent folders are made first, so root() comes into being with the first file a test writes.
// Binary mode keeps each byte as given, which the PNG and HWP samples need, and the temporary
// stream closes at the end of the statement, so the file is complete for the next call.
void write_text(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file of that many bytes that takes no room on disk.
void sparse_file(const fs::path& path, std::uintmax_t size) {
  write_text(path, "");
  fs::resize_file(path, size);
}

// A failed read comes back as an empty string, not as a test failure. A caller that only checks
// that something is absent needs another check that the file was there.
std::string read_text(const fs::path& path) {
  auto bytes = files::read_all(path);
  return bytes ? *bytes : std::string();
}

// scan() puts the environment together from these members on every call, so a test that wants a
// model has to set model_ first. While it is null, pictures are skipped.
class FolderScan : public ::testing::Test {
 protected:
  Result<mask::PiiScanReport> scan(bool ai_ready, bool pseudonym = true, pii::MaskOptions options = {}) {
    read::ReadEnv read{pdf_, std::nullopt};
    // The lambda holds its own shared_ptr, so the fake lives as long as the environment that may
    // call for it.
    if (model_) read.engine = [runner = model_] { return std::shared_ptr<const engine::ModelRunner>(runner); };
    // Nothing here creates "no-models", so no model file can come from that folder.
    const mask::FolderScanEnv env{read, ner_, engine::ModelsDir::fixed(dir_ / "no-models"), sink_, clock_};
    return mask::pii_scan_folder_job(root(), out(), options, ai_ready, pseudonym, env);
  }
  fs::path root() const { return dir_ / "문서함"; }
  fs::path out() const { return dir_ / "결과"; }
  // The pointer goes into report.files, so the report must outlive it. ADD_FAILURE doesn't stop
  // the test, which is why callers check for null with ASSERT_NE before reading through it.
  const pii::PiiScanItem* item(const mask::PiiScanReport& report, std::string_view rel) {
    for (const auto& i : report.files) {
      if (i.rel == rel) return &i;
    }
    ADD_FAILURE() << "no item " << rel;
    return nullptr;
  }

  testing::TempDir dir_;
  testing::CaptureSink sink_;
  testing::FixedClock clock_{testing::local_noon(2025, 3, 4)};
  pii::NerSlot ner_;
  pdf::PdfEngineSlot slot_;
  pdf::PdfPasswords passwords_;
  // Members are initialized in the order they are declared, so pdf_ has to stay below slot_ and
  // passwords_, which it is built from.
  pdf::PdfEnv pdf_{slot_, passwords_, testing::repo_models_dir()};
  std::shared_ptr<testing::FakeModel> model_;
};

TEST_F(FolderScan, DocumentsPicturesAndHugeFilesGetTheirStatus) {
  write_bytes(root() / "report.hwp",
              testing::structured_hwp({testing::heading(1, "1. 연락"), testing::ParaSpec{"담당 연락처 010-2345-6789"}}));
  write_text(root() / "photo.jpg", testing::sample_png(40, 30));
  sparse_file(root() / "big.pdf", 300ull << 20);

  auto report = scan(false);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 3u);
  EXPECT_EQ(report->files[0].rel, "big.pdf");  // path order
  const auto* hwp = item(*report, "report.hwp");
  ASSERT_NE(hwp, nullptr);
  EXPECT_EQ(hwp->status, pii::ScanStatus::Pii);
  EXPECT_EQ(hwp->counts, (std::map<std::string, std::size_t>{{"전화번호", 1}}));
  EXPECT_EQ(hwp->total, 1u);
  EXPECT_EQ(hwp->format, "hwp");
  EXPECT_EQ(hwp->source, records::TextSource::Text);
  EXPECT_EQ(hwp->sha256, crypto::file_sha256(root() / "report.hwp"));
  const auto* photo = item(*report, "photo.jpg");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->status, pii::ScanStatus::Skipped);
  EXPECT_EQ(photo->message, read::kPictureNeedsModel);
  const auto* big = item(*report, "big.pdf");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->status, pii::ScanStatus::Skipped);
  EXPECT_EQ(big->message, "300MB — 200MB 보다 커서 건너뜀");
  EXPECT_EQ(big->sha256, "");
  EXPECT_EQ(report->scanned, 3u);
  EXPECT_EQ(report->with_pii, 1u);
  EXPECT_EQ(report->clean, 0u);
  // Skipped files count as failed: the picture and the big PDF make 2, and with 1 file holding
  // personal data and 0 clean they add up to the 3 scanned.
  EXPECT_EQ(report->failed, 2u);
  EXPECT_EQ(report->by_kind, (std::map<std::string, std::size_t>{{"전화번호", 1}}));
  // Without aiReady nothing but the report is written.
  EXPECT_TRUE(fs::exists(out() / "검사보고서.csv"));
  EXPECT_FALSE(fs::exists(out() / "ai-ready"));
  EXPECT_FALSE(fs::exists(out() / "ai-ready.jsonl"));
}

TEST_F(FolderScan, TheSizeLimitCountsWholeMebibytes) {
  // 200 MiB and 3 bytes divide down to 200 whole mebibytes, which is not more than 200, so the
  // file is tried. The other one gives 201 and is skipped.
  sparse_file(root() / "a.pdf", (200ull << 20) + 3);
  sparse_file(root() / "b.pdf", 201ull << 20);
  auto report = scan(false);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 2u);
  const auto& tried = report->files[0];
  // All its bytes are zero, so it is no PDF and reading ends in an error. What matters is that it
  // was tried: it has a hash and no size message.
  EXPECT_EQ(tried.status, pii::ScanStatus::Error);
  EXPECT_EQ(tried.sha256.size(), 64u);
  EXPECT_EQ(tried.message.find("MB 보다 커서"), std::string::npos);
  const auto& skipped = report->files[1];
  EXPECT_EQ(skipped.status, pii::ScanStatus::Skipped);
  EXPECT_EQ(skipped.message, "201MB — 200MB 보다 커서 건너뜀");
}

TEST_F(FolderScan, WhatIsWalkedAndWhatIsRecorded) {
  write_text(root() / "빈칸.txt", "\n   \n\t\n");
  // The phone number would show if any of these three were read. A leading dot, a "~$" prefix and
  // an unknown extension leave them out of the report altogether, not listed as skipped.
  write_text(root() / ".숨김.txt", "010-2345-6789\n");
  write_text(root() / "~$잠금.txt", "010-2345-6789\n");
  write_text(root() / "모름.xyz", "010-2345-6789\n");
  // A slash becomes an underscore in a record's file name, so a/b.txt and a_b.txt both want
  // a_b.txt.json.
  write_text(root() / "a" / "b.txt", "첫째 글\n");
  write_text(root() / "a_b.txt", "둘째 글\n");

  auto report = scan(true);
  ASSERT_TRUE(report) << report.error();
  std::vector<std::string> rels;
  for (const auto& i : report->files) rels.push_back(i.rel);
  // '/' sorts before '_', and both before the first byte of a Hangul name, so a_b.txt comes second
  // and its record replaces the one of a/b.txt.
  EXPECT_EQ(rels, (std::vector<std::string>{"a/b.txt", "a_b.txt", "빈칸.txt"}));
  const auto* blank = item(*report, "빈칸.txt");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->status, pii::ScanStatus::Clean);
  EXPECT_EQ(blank->units, 0u);
  EXPECT_EQ(blank->message, mask::kNoText);

  // One record file for both names (the later one wins), two lines in the JSONL, none for the blank.
  std::vector<fs::path> records;
  for (const auto& e : fs::directory_iterator(out() / "ai-ready")) records.push_back(e.path().filename());
  EXPECT_EQ(records, std::vector<fs::path>{"a_b.txt.json"});
  const Json record = Json::parse(read_text(out() / "ai-ready" / "a_b.txt.json"));
  EXPECT_EQ(record["source"]["relative_path"], "a_b.txt");
  const std::string jsonl = read_text(out() / "ai-ready.jsonl");
  ASSERT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 2);
  EXPECT_EQ(Json::parse(jsonl.substr(0, jsonl.find('\n')))["source"]["relative_path"], "a/b.txt");
  EXPECT_EQ(jsonl.find("\n "), std::string::npos);  // compact lines
}

TEST_F(FolderScan, TheReportHasOneColumnPerLabel) {
  write_text(root() / "명단.txt", "참석자: 김민수, 박지영\n연락처 010-2345-6789\n");
  // A spreadsheet would take a cell starting with '=' as a formula. The CSV puts an apostrophe in
  // front, while rel in the result keeps the real name.
  write_text(root() / "=HYPERLINK(1).txt", "아무것도 없음\n");
  auto report = scan(false);
  ASSERT_TRUE(report) << report.error();
  const std::string csv = read_text(out() / "검사보고서.csv");
  // The byte order mark helps spreadsheet programs recognise UTF-8. Label columns stand between
  // the total and the reading method, here just for the two labels found in this folder.
  const std::string header = "\xEF\xBB\xBF파일,형식,결과,개인정보 합계,이름,전화번호,읽은 방법,문단·줄 수,메모,SHA-256\n";
  ASSERT_EQ(csv.substr(0, header.size()), header);
  const auto* list = item(*report, "명단.txt");
  ASSERT_NE(list, nullptr);
  const auto* formula = item(*report, "=HYPERLINK(1).txt");
  ASSERT_NE(formula, nullptr);
  // Two names and one phone number give 명단.txt its total of 3, spread as 2 and 1 over the label
  // columns. The empty memo shows as two commas in a row before the hash.
  EXPECT_EQ(csv.substr(header.size()),
            "'=HYPERLINK(1).txt,txt,없음,0,0,0,파일 글,1,," + formula->sha256 + "\n" +
                "명단.txt,txt,개인정보 있음,3,2,1,파일 글,2,," + list->sha256 + "\n");
  EXPECT_EQ(csv.find('\r'), std::string::npos);
}

TEST_F(FolderScan, ProgressNamesEachFileBeforeItIsRead) {
  write_text(root() / "a.txt", "가\n");
  write_text(root() / "b.txt", "나\n");
  ASSERT_TRUE(scan(false));
  std::vector<std::string> payloads;
  // One event goes out for each file, with done counting the files already finished, and a last
  // one closes with an empty name and done equal to total. Two files make three events.
  for (const auto& [name, payload] : sink_.events()) {
    EXPECT_EQ(name, "pii-scan-progress");
    payloads.push_back(payload);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{R"({"done":0,"name":"a.txt","total":2})",
                                                R"({"done":1,"name":"b.txt","total":2})",
                                                R"({"done":2,"name":"","total":2})"}));
}

TEST_F(FolderScan, APictureReadByOcrCarriesBothNotes) {
  write_text(root() / "scan.png", testing::sample_png(400, 300));
  model_ = std::make_shared<testing::FakeModel>(engine::ModelCategory::Ocr);
  model_->answer_otherwise(engine::ModelOutput{engine::OcrOutput{
      {{"신청인 김민수 귀하께 드리는 안내 말씀입니다", 0.95f, 0.1f, 0.1f, 0.9f, 0.2f},
       {"오늘 오후 세시에 사무실에서 뵙겠습니다 감사합니다", 0.95f, 0.1f, 0.5f, 0.9f, 0.6f}},
      "",
      0.95f}});
  auto report = scan(true);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_EQ(report->files[0].source, records::TextSource::Ocr);
  const Json record = Json::parse(read_text(out() / "ai-ready" / "scan.png.json"));
  // The order counts: OCR note first, then the masking note. The fake's first line holds one name
  // and its second no personal data, hence the single 이름 below.
  EXPECT_EQ(record["human_verification"]["notes"],
            Json::array({std::string(ai_ready::kOcrNote), std::string(ai_ready::kMaskedNote)}));
  EXPECT_EQ(record["privacy"]["pii_by_kind"], Json::parse(R"({"이름":1})"));
  EXPECT_EQ(record["privacy"]["pii_found"], 1);
  EXPECT_EQ(record["source"]["text_source"], "ocr");
}

// Nothing a record hides may come back anywhere: not in the text, the title, the chunk headings,
// nor in the JSONL.
TEST_F(FolderScan, NoHiddenValueLeaksIntoTheRecords) {
  // The tail of the phone number is listed by itself, so that a number masked only in its first
  // group is caught too.
  const std::vector<std::string> secrets = {"김민수", "010-2345-6789", "2345-6789", "minsu@example.com"};
  write_text(root() / "메모.txt", "김민수 님 연락처 010-2345-6789\n메일 minsu@example.com\n2024년 5월 6일\n");
  write_bytes(root() / "보고.hwp",
              testing::structured_hwp({testing::heading(1, "김민수 님 건"), testing::ParaSpec{"연락처 010-2345-6789"}}));
  for (const bool pseudonym : {true, false}) {
    SCOPED_TRACE(pseudonym ? "pseudonym" : "mask");
    // Records from the pseudonym round would otherwise still lie there while the mask round is
    // checked.
    fs::remove_all(out());
    pii::MaskOptions options;
    options.phone_full = true;
    auto report = scan(true, pseudonym, options);
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> texts = {read_text(out() / "ai-ready.jsonl")};
    for (const auto& e : fs::directory_iterator(out() / "ai-ready")) texts.push_back(read_text(e.path()));
    // One JSONL and one record for each of the two documents. Without the count, a record never
    // written would let the search below pass on fewer texts.
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& text : texts) {
      for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    const Json memo = Json::parse(read_text(out() / "ai-ready" / "메모.txt.json"));
    EXPECT_EQ(memo["metadata"]["doc_date"], "2024-05-06");
    const Json hwp = Json::parse(read_text(out() / "ai-ready" / "보고.hwp.json"));
    ASSERT_EQ(hwp["content"]["chunks"].size(), 1u);
    EXPECT_TRUE(hwp["content"]["paragraphs"].is_null());
    EXPECT_EQ(hwp["privacy"]["pii_found"], 2);  // the heading's name counts
  }
}

TEST_F(FolderScan, ARootThatIsNoFolderFails) {
  write_text(root(), "파일");
  auto report = scan(false);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "폴더가 아니에요");
}

// Keys come in the object's own order, so comparing the lists pins the order of the fields as well
// as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(PiiScanFolderCommand, AnswersTheReportAndTakesPseudonymsByDefault) {
  testing::TestApp app;
  const fs::path root = app.dir() / "문서";
  write_text(root / "메모.txt", "김민수 님 연락처 010-2345-6789\n");
  write_text(root / "사진.png", testing::sample_png(40, 30));  // no model loaded: skipped, not an error
  const fs::path out = app.dir() / "검사";
  testing::LogWatch log;
  // No pseudonym argument is passed and options is null, so the "pseudonym" method checked further
  // down is the command's default.
  const Json reply =
      app.value("pii_scan_folder", {{"root", root.string()}, {"out", out.string()}, {"options", nullptr}, {"aiReady", true}});
  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"root", "outDir", "files", "scanned", "withPii", "clean", "failed", "byKind"}));
  EXPECT_EQ(reply["outDir"], out.string());
  ASSERT_EQ(reply["files"].size(), 2u);
  EXPECT_EQ(reply["files"][1]["status"], "skipped");
  EXPECT_EQ(reply["files"][1]["message"], read::kPictureNeedsModel);
  EXPECT_EQ(keys_of(reply["files"][0]), (std::vector<std::string>{"path", "rel", "format", "status", "counts", "total",
                                                                  "units", "source", "message", "sha256"}));
  EXPECT_EQ(reply["byKind"], Json::parse(R"({"이름":1,"전화번호":1})"));
  const Json record = Json::parse(read_text(out / "ai-ready" / "메모.txt.json"));
  EXPECT_EQ(record["privacy"]["method"], "pseudonym");
  EXPECT_EQ(record["content"]["text"], "[이름1] 님 연락처 [전화번호1]");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[INFO] 폴더 검사 시작: " + root.string() + " → " + out.string(),
                             "[INFO] 폴더 검사 끝: 2개 · 개인정보 있음 1 · 없음 0 · 못 읽음/건너뜀 1"}));

  // The second watch expects just the lines of the failing run. The start line is logged even for
  // a root that is then refused, so there are two.
  testing::LogWatch failed;
  const fs::path file = root / "메모.txt";
  EXPECT_EQ(app.error("pii_scan_folder",
                      {{"root", file.string()}, {"out", out.string()}, {"options", nullptr}, {"aiReady", false}}),
            "폴더가 아니에요");
  EXPECT_EQ(failed.lines(), (std::vector<std::string>{"[INFO] 폴더 검사 시작: " + file.string() + " → " + out.string(),
                                                      "[ERROR] 폴더 검사: 폴더가 아니에요"}));
}

// Names as unzip leaves them from a Windows archive: CP949 bytes, no UTF-8.
TEST(PiiScanFolderCommand, AFileNamedInCp949IsListedUnderItsKoreanName) {
  testing::TestApp app;
  const fs::path root = app.dir() / "문서";
  // A hex escape takes in all hex digits that follow, so the dot is what ends \xBF; a letter from
  // a to f in its place would change the byte.
  write_text(root / "\xC8\xAB\xB1\xE6\xB5\xBF.txt", "연락처 010-2345-6789\n");
  const fs::path out = app.dir() / "검사";
  const Json reply =
      app.value("pii_scan_folder", {{"root", root.string()}, {"out", out.string()}, {"options", nullptr}, {"aiReady", true}});
  ASSERT_EQ(reply["files"].size(), 1u);
  EXPECT_EQ(reply["files"][0]["rel"], "홍길동.txt");
  EXPECT_EQ(reply["files"][0]["path"], (root / "홍길동.txt").string());
  EXPECT_EQ(reply["files"][0]["status"], "pii");
  EXPECT_TRUE(fs::exists(out / "ai-ready" / "홍길동.txt.json"));
  EXPECT_NE(read_text(out / "검사보고서.csv").find("홍길동.txt"), std::string::npos);
}

TEST(FolderScanNames, RecordFileNamesStayWithinAFileNameAndApart) {
  EXPECT_EQ(mask::ai_ready_file_name("a/b:c.hwp"), "a_b_c.hwp.json");
  // Each folder name takes 15 bytes plus the slash, so 30 of them make 480, well beyond the 255
  // allowed. The two paths differ only in their last part, so simply cutting off the end would
  // make their names equal.
  std::string deep;
  for (int k = 0; k < 30; ++k) deep += "보고서폴더/";
  const std::string a = mask::ai_ready_file_name(deep + "가.txt");
  const std::string b = mask::ai_ready_file_name(deep + "나.txt");
  EXPECT_LE(a.size(), 255u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.ends_with(".json"));
  // Counted from the end: 5 characters of ".json", 8 more, then the '~', which makes 14.
  EXPECT_EQ(a[a.size() - 14], '~');
  // The cut must not fall inside a three-byte Hangul syllable.
  EXPECT_TRUE(text::is_valid_utf8(a));
}

TEST(FolderScanNames, ASecondScanInTheSameMinuteGetsItsOwnFolder) {
  testing::TempDir dir;
  const auto now = testing::local_noon(2025, 3, 4);
  // The stamp goes down to the minute, noon giving 1200, so a second scan within that minute meets
  // an existing folder and gets "_2". A trailing slash on the root makes no difference to the
  // name.
  const fs::path first = mask::default_scan_out_dir(dir.path(), "/home/x/계약서/", now);
  EXPECT_EQ(first.filename(), "계약서_검사결과_20250304-1200");
  fs::create_directories(first);
  EXPECT_EQ(mask::default_scan_out_dir(dir.path(), "/home/x/계약서", now).filename(), "계약서_검사결과_20250304-1200_2");
  // "/" has no last part to name the folder after, so 폴더 stands in for it.
  EXPECT_EQ(mask::default_scan_out_dir(dir.path(), "/", now).filename(), "폴더_검사결과_20250304-1200");
}

}  // namespace
}  // namespace velmora
