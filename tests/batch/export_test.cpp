// The result exports: the reader's rules for the list the page sends back, the exact bytes of the
// JSONL and CSV files, and what a failed export leaves on disk.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "batch/export.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The three bytes of the UTF-8 byte order mark. The CSV tests expect them once, ahead of the
// header, even when the list is empty.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Nine columns, closed by a bare LF. image_size has no key of its own in the record: it is joined
// from the width and height, so 1240 and 1754 give 1240x1754.
constexpr std::string_view kHeader =
    "file_name,model_id,result_type,image_size,processing_time_ms,text,confidence,detections,error\n";

// The smallest record the tests use, with the optional keys left out. A case that changes one key
// of it can then fail only because of that key.
Json base_record() {
  return Json::parse(R"({"result_type":"ocr","model_id":"ocr_kor","file_name":"a.png","file_path":"/d/a.png",
                         "image_width":1240,"image_height":1754,"processing_time_ms":42})");
}

// Takes the record by value, so the caller's copy stays as it was. A key already there is
// overwritten and a new one is added. The change is shallow: a nested object such as `fields`
// replaces the old value whole and is not merged into it.
Json with(Json record, const Json& changes) {
  for (const auto& [k, v] : changes.items()) record[k] = v;
  return record;
}

// Answers a marker text when the file can't be read, so a comparison fails with a readable message
// instead of dereferencing an empty result.
std::string read_file(const fs::path& p) {
  auto text = files::read_all(p);
  return text ? *text : std::string("<unreadable>");
}

// Opening the stream this way truncates an existing file, and binary mode keeps CR and LF as
// given. The temporary stream closes at the end of the statement, so the bytes can be read back on
// the next line.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(ResultExport, RefusedListsNameTheFirstFaultAndLeaveTheFileUntouched) {
  struct Case {
    std::string name;
    Json results;
    std::string description;
  };
  // The line lacks only y2. The fault therefore lies two levels down, and the expected message
  // still names the bare field without a path to it.
  Json nested_line = base_record();
  nested_line["ocr_lines"] = Json::parse(R"([{"text":"a","confidence":0.9,"x1":0,"y1":0,"x2":1}])");
  // The written form of a number decides, not its value: 12.0 and 1e3 are whole but are refused as
  // floating point, the latter printed as 1000.0. A whole number outside the range is an invalid
  // value instead: 4294967296 is 2^32, one more than u32 holds. Messages name the expected type,
  // so the same fraction fault reads u32 for a width, u128 for a time and i64 for an amount.
  const Case cases[] = {
      {"not a list", Json::parse(R"({"a":1})"), "invalid type: map, expected a sequence"},
      {"element not an object", Json::array({"x"}), "invalid type: string \"x\", expected struct ProcessResult"},
      {"missing model_id", Json::array({[] { Json r = base_record(); r.erase("model_id"); return r; }()}),
       "missing field `model_id`"},
      {"null file_name", Json::array({with(base_record(), {{"file_name", nullptr}})}),
       "invalid type: null, expected a string"},
      {"width with a fraction", Json::array({with(base_record(), {{"image_width", 12.5}})}),
       "invalid type: floating point `12.5`, expected u32"},
      {"width written 12.0", Json::array({with(base_record(), {{"image_width", Json::parse("12.0")}})}),
       "invalid type: floating point `12.0`, expected u32"},
      {"width written 1e3", Json::array({with(base_record(), {{"image_width", Json::parse("1e3")}})}),
       "invalid type: floating point `1000.0`, expected u32"},
      {"negative width", Json::array({with(base_record(), {{"image_width", -1}})}),
       "invalid value: integer `-1`, expected u32"},
      {"width past u32", Json::array({with(base_record(), {{"image_width", 4294967296}})}),
       "invalid value: integer `4294967296`, expected u32"},
      {"time with a fraction", Json::array({with(base_record(), {{"processing_time_ms", 1.5}})}),
       "invalid type: floating point `1.5`, expected u128"},
      {"text where a number is", Json::array({with(base_record(), {{"ocr_confidence", "0.9"}})}),
       "invalid type: string \"0.9\", expected f32"},
      {"ocr line without y2", Json::array({nested_line}), "missing field `y2`"},
      {"negative class id",
       Json::array({with(base_record(),
                         {{"detections", Json::parse(R"([{"x1":0,"y1":0,"x2":1,"y2":1,"class_id":-3,
                                                           "label":"person","confidence":0.5}])")}})}),
       "invalid value: integer `-3`, expected u64"},
      {"detections as an object", Json::array({with(base_record(), {{"detections", Json::object()}})}),
       "invalid type: map, expected a sequence"},
      {"null card name", Json::array({with(base_record(), {{"fields", {{"card", {{"name", nullptr}}}}}})}),
       "invalid type: null, expected a string"},
      {"amount with a fraction", Json::array({with(base_record(), {{"fields", {{"vat_amount", 1.5}}}})}),
       "invalid type: floating point `1.5`, expected i64"},
      {"null items", Json::array({with(base_record(), {{"fields", {{"items", nullptr}}}})}),
       "invalid type: null, expected a sequence"},
      {"result type outside its words", Json::array({with(base_record(), {{"result_type", "table"}})}),
       "unknown variant `table`, expected one of `ocr`, `object_detection`, `classification`, `error`"},
      {"text source outside its words", Json::array({with(base_record(), {{"text_source", "text"}})}),
       "unknown variant `text`, expected `pdf` or `ocr`"},
      {"text source a number", Json::array({with(base_record(), {{"text_source", 1}})}),
       "invalid type: integer `1`, expected a string"},
      {"second element refused", Json::array({base_record(), with(base_record(), {{"error", 5}})}),
       "invalid type: integer `5`, expected a string"},
  };
  testing::TestApp app;
  const fs::path target = app.dir() / "out.csv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable is a std::string although the list holds literals, because the expected
    // message below is built with + and two char pointers can't be added.
    for (const std::string command : {"export_csv", "export_jsonl"}) {
      // Written again before each command, so the check after it can't be satisfied or spoiled by
      // what the previous command left.
      write_file(target, "old");
      EXPECT_EQ(app.error(command, {{"results", c.results}, {"outputPath", target.string()}}),
                "invalid args `results` for command `" + command + "`: " + c.description);
      EXPECT_EQ(read_file(target), "old");
    }
  }
  // An empty list is a valid `results`, so the reader gets past it and the absent path becomes the
  // first fault.
  EXPECT_EQ(app.error("export_jsonl", {{"results", Json::array()}}),
            "invalid args `outputPath` for command `export_jsonl`: command export_jsonl missing required key outputPath");
  // `results` is read first: with both refused, it decides.
  EXPECT_EQ(app.error("export_csv", {{"results", 3}, {"outputPath", 4}}),
            "invalid args `results` for command `export_csv`: invalid type: integer `3`, expected a sequence");
}

TEST(ResultExport, JsonlLinesAreTheRecordsAsReadWithEveryKey) {
  testing::TestApp app;
  // A name outside ASCII checks that the path reaches the file system and the answer's text
  // unchanged.
  const fs::path target = app.dir() / "결과.jsonl";
  write_file(target, "a much longer file that was here before the export\n\n\n");
  // Three liberties the reader allows: null for an optional value counts as absent, the unknown
  // key page_only is dropped, and an empty `fields` object is accepted and filled with defaults.
  Json tolerant = with(base_record(), {{"ocr_confidence", nullptr}, {"page_only", true}, {"fields", Json::object()}});
  const Json results = Json::array({base_record(), tolerant});
  EXPECT_EQ(app.value("export_jsonl", {{"results", results}, {"outputPath", target.string()}}),
            "JSONL 2건 저장 → " + target.string());
  // Cut right after the `fields` key, since that value is the only place where the two expected
  // lines differ. Optional values that were absent are written as null, so the keys are the same
  // in both lines.
  const std::string head =
      R"({"result_type":"ocr","model_id":"ocr_kor","file_name":"a.png","file_path":"/d/a.png","image_width":1240,)"
      R"("image_height":1754,"processing_time_ms":42,"extracted_text":null,"ocr_confidence":null,"ocr_lines":null,)"
      R"("predictions":null,"detections":null,"fields":)";
  const std::string tail = R"(,"text_source":null,"view_path":null,"error":null})";
  // Defaults of an empty `fields` object: texts become "", amounts and the card null, and lists
  // []. An absent `fields` stays null, which keeps the two cases apart in the file.
  const std::string empty_fields =
      R"({"doc_type":"","vendor":"","biz_no":"","doc_date":"","supply_amount":null,"vat_amount":null,)"
      R"("total_amount":null,"payment_method":"","items":[],"warnings":[],"low_confidence":[],"suspects":[],)"
      R"("approval_no":"","direction":"","buyer_name":"","buyer_biz_no":"","source":"","evidence_path":"",)"
      R"("card":null,"quality":"","card_company":"","card_no":"","card_approval":"","installment":""})";
  // Comparing the whole file also shows that nothing of the earlier content remains and that the
  // last line ends in a newline too.
  EXPECT_EQ(read_file(target), head + "null" + tail + "\n" + head + empty_fields + tail + "\n");
  EXPECT_FALSE(fs::exists(target.string() + ".vlm-tmp"));

  // Exporting no records is a success, not an error: the two lines written above are replaced by a
  // file of zero bytes.
  EXPECT_EQ(app.value("export_jsonl", {{"results", Json::array()}, {"outputPath", target.string()}}),
            "JSONL 0건 저장 → " + target.string());
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(ResultExport, JsonlRoundTripGivesTheSameRecordsNarrowed) {
  // Values at the edges: the time is 2^64-1 and supply_amount the smallest i64. The text holds a
  // newline and quotes, which must be escaped for the record to stay on one line.
  Json full = with(base_record(), Json::parse(R"({
    "processing_time_ms": 18446744073709551615, "extracted_text": "첫 줄\n둘째 \"줄\"", "ocr_confidence": 0.9,
    "ocr_lines": [{"text":"첫 줄","confidence":0.95,"x1":1.5,"y1":2,"x2":30.25,"y2":4}],
    "predictions": [{"class_id":7,"label":"receipt","confidence":0.875}],
    "detections": [{"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"class_id":0,"label":"person","confidence":0.5}],
    "fields": {"doc_type":"영수증","supply_amount":-9223372036854775808,"total_amount":11000,
               "items":[{"name":"커피","quantity":2.5,"unit_price":null,"amount":5000}],
               "warnings":["합계 불일치"],"card":{"name":"홍길동","email":"a@b.kr"}},
    "text_source": "ocr", "view_path": "/v/a.png", "error": "이유"})"));
  testing::TempDir dir;
  const fs::path target = dir / "r.jsonl";
  // Calls the reader and the exporter directly instead of through a command, because the records
  // themselves are needed for the comparison below.
  auto records = read_process_result_list(Json::array({full, base_record()}));
  ASSERT_TRUE(records) << records.error();
  ASSERT_TRUE(export_jsonl(*records, target.string()));
  std::istringstream lines(read_file(target));
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    // Checked before the index is used: a surplus line in the file would otherwise read past the
    // end of the records.
    ASSERT_LT(i, records->size());
    auto back = read_process_result(Json::parse(line));
    ASSERT_TRUE(back) << back.error();
    std::string again, original;
    // The local variable `records` doesn't hide the namespace of that name here, as lookup of a
    // name before :: passes over variables.
    records::write_process_result(*back, again);
    records::write_process_result((*records)[i], original);
    // Equality with the original shows that reading back loses nothing; equality with the line
    // shows that the file holds the writer's exact text, not just equivalent JSON.
    EXPECT_EQ(again, original);
    EXPECT_EQ(again, line);
  }
  // Without this count an empty file would pass, since the loop would not run at all.
  EXPECT_EQ(i, 2u);
  // The comparison needs 0.9f: the confidence was narrowed to float on reading, and widened again
  // it is 0.8999999761581421, which is not the double 0.9.
  EXPECT_EQ(*(*records)[0].ocr_confidence, 0.9f);
  // Searches the digits themselves, because a detour through double would round 2^64-1 up to
  // 18446744073709551616.
  EXPECT_NE(read_file(target).find(R"("processing_time_ms":18446744073709551615,)"), std::string::npos);
}

TEST(ResultExport, CsvBytesFollowTheCellRules) {
  struct Case {
    std::string name;
    Json changes;
    std::string row;
  };
  // A cell is quoted when it holds a comma, a quote, LF or CR, and inner quotes are doubled; a tab
  // alone doesn't cause quoting. An empty text or error is written as "", while an absent
  // confidence or detections leaves the cell bare, so an empty detections list (0) differs from
  // none. Texts starting with =, -, @, tab or CR get an apostrophe first and are quoted after
  // that, so -5,000 becomes "'-5,000".
  const Case cases[] = {
      {"every optional absent", Json::object(), R"(a.png,ocr_kor,ocr,1240x1754,42,"",,,"")"},
      {"detections empty", {{"detections", Json::array()}}, R"(a.png,ocr_kor,ocr,1240x1754,42,"",,0,"")"},
      {"two detections",
       {{"detections", Json::parse(R"([{"x1":0,"y1":0,"x2":1,"y2":1,"class_id":1,"label":"a","confidence":1},
                                        {"x1":0,"y1":0,"x2":1,"y2":1,"class_id":2,"label":"b","confidence":1}])")}},
       R"(a.png,ocr_kor,ocr,1240x1754,42,"",,2,"")"},
      {"multi-line text with commas and quotes, 0.9",
       {{"extracted_text", "합계: 1,000원\n\"부가세\" 포함\r\n끝"}, {"ocr_confidence", 0.9}},
       "a.png,ocr_kor,ocr,1240x1754,42,\"합계: 1,000원\n\"\"부가세\"\" 포함\r\n끝\",0.8999999761581421,,\"\""},
      {"tiny and plain confidences", {{"extracted_text", "영수증"}, {"ocr_confidence", 0.00001}},
       R"(a.png,ocr_kor,ocr,1240x1754,42,영수증,9.999999747378752e-6,,"")"},
      {"0.95 and a whole confidence", {{"ocr_confidence", 0.95}, {"error", "읽기 실패"}},
       R"(a.png,ocr_kor,ocr,1240x1754,42,"",0.949999988079071,,읽기 실패)"},
      {"one as a float", {{"ocr_confidence", 1}}, R"(a.png,ocr_kor,ocr,1240x1754,42,"",1.0,,"")"},
      {"formula-like texts get an apostrophe",
       {{"file_name", "=cmd|' /C calc'!A0"}, {"extracted_text", "-5,000"}, {"error", "@SUM(A1)"}},
       R"('=cmd|' /C calc'!A0,ocr_kor,ocr,1240x1754,42,"'-5,000",,,'@SUM(A1))"},
      {"a leading tab or CR", {{"extracted_text", "\tx"}, {"error", "\ry"}},
       "a.png,ocr_kor,ocr,1240x1754,42,'\tx,,,\"'\ry\""},
      {"the largest time", {{"processing_time_ms", 18446744073709551615u}, {"image_width", 0}},
       R"(a.png,ocr_kor,ocr,0x1754,18446744073709551615,"",,,"")"},
  };
  testing::TestApp app;
  const fs::path target = app.dir() / "out.csv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json results = Json::array({with(base_record(), c.changes)});
    EXPECT_EQ(app.value("export_csv", {{"results", results}, {"outputPath", target.string()}}),
              "CSV 1건 저장 → " + target.string());
    // The string_view constants are turned into strings because + is not defined for two views.
    EXPECT_EQ(read_file(target), std::string(kBom) + std::string(kHeader) + c.row + "\n");
  }
  // Unlike the JSONL file, a CSV without records is not empty: the mark and the header remain.
  EXPECT_EQ(app.value("export_csv", {{"results", Json::array()}, {"outputPath", target.string()}}),
            "CSV 0건 저장 → " + target.string());
  EXPECT_EQ(read_file(target), std::string(kBom) + std::string(kHeader));
}

TEST(ResultExport, FloatsTakeTheShortestTextInPlainOrExponentForm) {
  // Both borders of the plain form are covered: 1e-5 is still written out while
  // 9.999999747378752e-6 takes an exponent, and 1e15 is written out while 1e16 is not. Whole
  // numbers in plain form keep a .0, but a one-digit mantissa before an exponent has none.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0.0"},          {1.0, "1.0"},       {0.5, "0.5"},         {-2.5, "-2.5"},
      {123.25, "123.25"},    {1e-5, "0.00001"},  {1.5e-5, "0.000015"}, {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.2345e20, "1.2345e20"}, {-3e-9, "-3e-9"},
      {static_cast<double>(0.9f), "0.8999999761581421"}, {static_cast<double>(0.00001f), "9.999999747378752e-6"},
  };
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(csv_float(v), text);
    // The short text must still parse to the identical double, so exact equality is meant here.
    EXPECT_EQ(std::stod(csv_float(v)), v);
  }
}

TEST(ResultExport, AFolderThatDoesNotExistIsNotCreated) {
  testing::TestApp app;
  for (const std::string command : {"export_csv", "export_jsonl"}) {
    // The parent folder is the missing part. The export must report the failed open and not create
    // the folder on the user's behalf.
    const fs::path target = app.dir() / "없는 폴더" / "out.txt";
    EXPECT_EQ(app.error(command, {{"results", Json::array({base_record()})}, {"outputPath", target.string()}}),
              "파일 생성 실패: No such file or directory");
    EXPECT_FALSE(fs::exists(target.parent_path()));
    EXPECT_EQ(app.error(command, {{"results", Json::array()}, {"outputPath", ""}}),
              "파일 생성 실패: No such file or directory");
    // The target is an existing folder, so the open fails with the system's text for that, even
    // though there are no records to write.
    EXPECT_EQ(app.error(command, {{"results", Json::array()}, {"outputPath", app.dir().path().string()}}),
              "파일 생성 실패: Is a directory");
  }
}

// Runs an export in a child whose files may not grow past 4 KiB; answers the child's error text.
std::string export_under_size_limit(bool csv, const std::string& target) {
  // 40 records of 300 characters make 12000 bytes of text alone, about three times the 4096
  // allowed, so both formats run into the limit.
  std::vector<records::ProcessResult> results(40);
  for (auto& r : results) r.extracted_text = std::string(300, 'x');
  int pipe_fds[2];
  // The marker matches no expected message, so a failed setup shows up as a failed comparison in
  // the calling test.
  if (::pipe(pipe_fds) != 0) return "<no pipe>";
  // The limit and the signal setting belong to a process. Forking confines them to the child, and
  // the test runner can go on writing files of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. It is ignored above so
    // that the write returns EFBIG instead, and the export can report it and tidy up. The limit
    // doesn't apply to the pipe.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = csv ? export_csv(results, target) : export_jsonl(results, target);
    const std::string text = r ? "<succeeded>" : r.error();
    // The answer goes back through the pipe, as the child's memory is not shared with the parent.
    // _exit then leaves without running exit handlers or flushing stdio buffers inherited from the
    // test runner.
    const ssize_t n = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[256];
  // Reads until the pipe reports its end, which comes only once no write end is open. That is why
  // the parent closes its own copy first: with it open, this loop would wait forever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  // Waited for after the pipe is drained, so a child blocked on a full pipe couldn't hold up both
  // sides. The wait also reaps the child.
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

TEST(ResultExport, AWriteThatFailsHalfWayLeavesTheOldFile) {
  testing::TempDir dir;
  const fs::path target = dir / "results";
  // The two formats put different words before the same system text, so the message tells which
  // export failed.
  const std::pair<bool, std::string_view> cases[] = {{false, "파일 쓰기 실패: File too large"},
                                                     {true, "CSV 기록 실패: File too large"}};
  for (const auto& [csv, error] : cases) {
    SCOPED_TRACE(error);
    write_file(target, "old\n");
    EXPECT_EQ(export_under_size_limit(csv, target.string()), error);
    // The old content survives because the new bytes don't go into the target while the write can
    // still fail; the partial side file must be gone as well.
    EXPECT_EQ(read_file(target), "old\n");
    EXPECT_FALSE(fs::exists(target.string() + ".vlm-tmp"));
  }
}

}  // namespace
}  // namespace velmora::batch
