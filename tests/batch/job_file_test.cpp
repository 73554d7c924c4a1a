// Batch items, job files on disk, the listing of resumable jobs and the work folder's names.
#include <gtest/gtest.h>

#include <fstream>

#include "batch/batch.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Values follow the declared order of JobFile: two items, the first done, and one failure. The PDF
// item has page 2 but a label saying page 3, as the stored page counts from 0 and the label from
// 1. The image has no page.
JobFile sample_job(std::string id = "job-1") {
  return JobFile{std::move(id),
                 "ocr-ko",
                 "2026-12-16 09:30",
                 true,
                 {{"/in/a.png", std::nullopt, "a.png"}, {"/in/보고서.pdf", 2, "보고서.pdf · 3쪽"}},
                 {true, false},
                 1};
}

// The temporary stream is closed when the statement ends, so the file is complete before the code
// under test looks at it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(BatchItems, ReadPageAsNumberOrAbsentAndRefuseBadPages) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<std::uint64_t> page;
    const char* error;  // empty when it reads
  };
  // Null and a missing key both read as no page. A bad number is not treated as absent but
  // refused: -1 as a value out of range, 1.5 as the wrong type.
  const Case cases[] = {
      {"page number", R"({"source":"a.pdf","page":4,"label":"a"})", 4, ""},
      {"page null", R"({"source":"a.png","page":null,"label":"a"})", std::nullopt, ""},
      {"page missing, other keys ignored", R"({"source":"a.png","label":"a","extra":1})", std::nullopt, ""},
      {"negative page", R"({"source":"a.pdf","page":-1,"label":"a"})", std::nullopt,
       "invalid value: integer `-1`, expected u64"},
      {"fractional page", R"({"source":"a.pdf","page":1.5,"label":"a"})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64"},
      {"no label", R"({"source":"a.pdf"})", std::nullopt, "missing field `label`"},
      {"no source", R"({"label":"a"})", std::nullopt, "missing field `source`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = read_batch_item(Json::parse(c.json));
    // A non-empty error text marks a case that must be refused. The loop then moves on, since a
    // refused item has no value to compare.
    if (*c.error != '\0') {
      ASSERT_FALSE(item);
      EXPECT_EQ(item.error(), c.error);
      continue;
    }
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->page, c.page);
  }
}

TEST(JobFileText, IsCompactInDeclaredOrderAndReadsBackInBothForms) {
  const JobFile job = sample_job();
  const std::string text = job_file_text(job);
  EXPECT_EQ(text,
            R"({"id":"job-1","model_id":"ocr-ko","created_at":"2026-12-16 09:30","save_db":true,)"
            R"("items":[{"source":"/in/a.png","page":null,"label":"a.png"},)"
            R"({"source":"/in/보고서.pdf","page":2,"label":"보고서.pdf · 3쪽"}],"done":[true,false],"failed":1})");
  // The same job as a plain list, where position replaces the key. The items inside are still
  // objects, and the first one leaves its page out.
  const std::string array_form =
      R"(["job-1","ocr-ko","2026-12-16 09:30",true,[{"source":"/in/a.png","label":"a.png"},)"
      R"({"source":"/in/보고서.pdf","page":2,"label":"보고서.pdf · 3쪽"}],[true,false],1])";
  // The third form adds a space and a newline, which the reader accepts after the closing brace.
  for (const std::string& form : {text, array_form, text + " \n"}) {
    SCOPED_TRACE(form);
    auto back = read_job_file(form);
    ASSERT_TRUE(back) << back.error();
    // All three forms are written back as the keyed text, so the list form and the missing page
    // don't survive a rewrite: the page returns as null.
    EXPECT_EQ(job_file_text(*back), text);
  }
}

TEST(JobFileText, DamagedFilesAreRefusedWithTheReadersDescription) {
  const std::string good = job_file_text(sample_job());
  // If the piece is not in the text, find gives npos and erase throws std::out_of_range, so a case
  // can't go on with an undamaged text by mistake. The helper below behaves alike through replace.
  auto without = [&](const std::string& key_and_value) {
    std::string t = good;
    t.erase(t.find(key_and_value), key_and_value.size());
    return t;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* contains;
  };
  // The repeated key is made by dropping the closing brace and adding a second `failed`. An x
  // after the object is refused where blank space was accepted, and a list needs all seven values,
  // so six are too few. An empty last column matches any message: there only the refusal counts.
  const Case cases[] = {
      {"missing key", without(R"(,"failed":1)"), "missing field `failed`"},
      {"repeated key", good.substr(0, good.size() - 1) + R"(,"failed":2})", "duplicate key"},
      {"wrong type", replaced(R"("save_db":true)", R"("save_db":"yes")"), "expected a boolean"},
      {"negative failed", replaced(R"("failed":1)", R"("failed":-1)"), "expected u64"},
      {"done of another length is the runner's check, a wrong entry the reader's", replaced("[true,false]", "[true,0]"),
       "expected a boolean"},
      {"trailing text", good + "x", ""},
      {"cut short", good.substr(0, good.size() / 2), ""},
      {"array of six", R"(["a","m","t",false,[],[]])", "invalid length 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = read_job_file(c.text);
    ASSERT_FALSE(job) << c.text;
    EXPECT_NE(job.error().find(c.contains), std::string::npos) << job.error();
  }
}

TEST(JobFileFault, NamesWhatTheRunnerNeverWrites) {
  // Three separate faults: a well-formed id that differs from the expected one, an id that agrees
  // but contains an underscore, and a done list shorter than the items.
  JobFile other_id = sample_job("job-2");
  JobFile bad_id = sample_job("a_b");
  JobFile short_done = sample_job();
  short_done.done.pop_back();
  EXPECT_EQ(job_file_fault(sample_job(), "job-1"), std::nullopt);
  EXPECT_TRUE(job_file_fault(other_id, "job-1"));
  EXPECT_TRUE(job_file_fault(bad_id, "a_b"));
  // One entry was popped from the two in the sample, hence 1 against 2. The reader alone doesn't
  // find this, because the text itself is well formed.
  EXPECT_EQ(job_file_fault(short_done, "job-1"), "`done` has 1 entries for 2 items");
}

TEST(JobId, AllowsOnlyLettersDigitsAndHyphens) {
  // The id becomes the file name, as in job-1.json, so a slash or dots could lead out of the
  // folder. Letters means ASCII letters: the Korean word below is refused.
  for (const char* good : {"0f8fad5b-d9cb-469f-a165-70867728950e", "A", "x-1"}) EXPECT_TRUE(valid_job_id(good)) << good;
  for (const char* bad : {"", "a_b", "a.b", "../a", "a/b", "a b", "작업"}) EXPECT_FALSE(valid_job_id(bad)) << bad;
}

TEST(WriteJobFile, CreatesTheFolderReplacesTheFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  // Neither data nor batch exists yet, so the first write has to create both levels.
  const fs::path folder = dir / "data" / "batch";
  JobFile job = sample_job();
  ASSERT_TRUE(write_job_file(folder, job));
  // A changed job under the same id, so the second write must replace the first file instead of
  // failing or adding to it.
  job.done = {true, true};
  ASSERT_TRUE(write_job_file(folder, job));
  EXPECT_EQ(*files::read_all(folder / "job-1.json"), job_file_text(job));
  EXPECT_EQ(testing::temporary_files_in(folder), std::vector<std::string>{});
  delete_job_file(folder, "job-1");
  EXPECT_FALSE(fs::exists(folder / "job-1.json"));
  delete_job_file(folder, "job-1");  // a missing file is no failure
}

TEST(WriteJobFile, FailsWithTheSystemsTextAndLeavesWhatIsThere) {
  testing::TempDir dir;
  const JobFile job = sample_job();
  // The inner folder keeps job-1.json from being an empty directory and gives the test something
  // to find afterwards.
  fs::create_directories(dir / "job-1.json" / "taken");  // the job file's name is taken by a folder
  auto written = write_job_file(dir.path(), job);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_TRUE(fs::exists(dir / "job-1.json" / "taken"));
  // A failed write must also clear away its own temporary file, not only a successful one.
  EXPECT_EQ(testing::temporary_files_in(dir.path()), std::vector<std::string>{});

  write_text(dir / "file", "");
  // The path leads through a regular file, so the folder can't be created, and that error is
  // returned in the system's words.
  auto under_file = write_job_file(dir / "file" / "batch", job);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory");
}

TEST(BatchDir, IsTheDataFoldersBatchOrTheResolversText) {
  testing::TempDir dir;
  const auto folder = batch_dir(dir.path());
  ASSERT_TRUE(folder) << folder.error();
  // Writes through the returned path and then looks under the data folder, which ties the two
  // names to the same place.
  ASSERT_TRUE(files::atomic_write(*folder / "a.json", "{}"));
  EXPECT_TRUE(fs::exists(dir / "batch" / "a.json"));
  // A link in its place receives no job file.
  testing::TempDir other;
  fs::create_directories(other / "outside");
  fs::create_symlink(other / "outside", other / "batch");
  // A refusal is expected although the link leads to an existing folder; following it would put
  // job files outside the data folder.
  EXPECT_FALSE(batch_dir(other.path()));
  EXPECT_TRUE(fs::is_empty(other / "outside"));
  // A data folder that could not be resolved arrives as a failed result, and its text is passed on
  // unchanged.
  const Result<fs::path> missing = fail("no home");
  EXPECT_EQ(batch_dir(missing).error(), "no home");
}

TEST(PendingJobs, ListResumableJobsNewestFirstAndPassOverTheRest) {
  testing::TempDir dir;
  const fs::path folder = dir / "batch";
  auto none_running = [](std::string_view) { return false; };
  // A folder that doesn't exist is the normal state before the first job, so the answer is an
  // empty list and not an error.
  EXPECT_TRUE(list_pending_jobs(folder, none_running).empty()) << "no folder yet";

  // The done list should have two entries to match the sample's two items; the uneven case below
  // departs from that on purpose.
  auto job = [](std::string id, std::string created, std::vector<bool> done) {
    JobFile j = sample_job(std::move(id));
    j.created_at = std::move(created);
    j.done = std::move(done);
    return j;
  };
  // Same minute: "b-..." and "c-..." keep file-name order whatever order they were written in.
  for (const JobFile& j : {job("c-same", "2026-12-16 10:00", {false, false}), job("b-same", "2026-12-16 10:00", {true, false}),
                           job("a-old", "2026-12-15 23:59", {false, false}), job("d-new", "2026-12-16 11:00", {false, true}),
                           job("complete", "2026-12-16 12:00", {true, true}), job("running", "2026-12-16 12:00", {false, false})}) {
    ASSERT_TRUE(write_job_file(folder, j));
  }
  // The text is a sound, unfinished job, but its id is other-id while the file is called
  // moved.json, so it is passed over.
  JobFile renamed = job("other-id", "2026-12-16 12:00", {false, false});
  write_text(folder / "moved.json", job_file_text(renamed));
  // One done entry for two items: the file can be read, yet it can't tell which items are
  // finished.
  JobFile uneven = job("uneven", "2026-12-16 12:00", {false});
  write_text(folder / "uneven.json", job_file_text(uneven));
  write_text(folder / "damaged.json", "{\"id\":");
  // This file and the next hold jobs that could be resumed. Only their names rule them out, as the
  // ending must be exactly .json in lower case.
  write_text(folder / "leftover.json.tmp", job_file_text(job("leftover", "2026-12-16 12:00", {false, false})));
  write_text(folder / "upper.JSON", job_file_text(job("upper", "2026-12-16 12:00", {false, false})));

  // The caller tells which ids are running. That job is unfinished and sound, so this answer alone
  // keeps it off the list.
  const auto listed = list_pending_jobs(folder, [](std::string_view id) { return id == "running"; });
  std::vector<std::string> ids;
  for (const PendingJob& p : listed) ids.push_back(p.id);
  // 11:00 comes first, then the two of 10:00 by file name, then the day before. The 12:00 jobs
  // would lead the list if one of them slipped through.
  EXPECT_EQ(ids, (std::vector<std::string>{"d-new", "b-same", "c-same", "a-old"}));
  EXPECT_TRUE(fs::exists(folder / "complete.json")) << "a complete job's file stays";
  // Stops here on an empty list, because the next check takes its first element.
  ASSERT_FALSE(listed.empty());
  // The listing gives counts in place of the done list: {false, true} becomes total 2 and done 1.
  // The items are included in full, finished ones too.
  EXPECT_EQ(json::dump(pending_job_json(listed[0])),
            R"({"id":"d-new","model_id":"ocr-ko","created_at":"2026-12-16 11:00","total":2,"done":1,"failed":1,"save_db":true,)"
            R"("items":[{"source":"/in/a.png","page":null,"label":"a.png"},)"
            R"({"source":"/in/보고서.pdf","page":2,"label":"보고서.pdf · 3쪽"}]})");
}

TEST(PageFolderName, IsSipHashOfTheTextAndAClosingByteInLowerHex) {
  // Reference values of the zero-key SipHash-1-3 over the text's bytes and 0xFF.
  const std::pair<const char*, const char*> cases[] = {
      {"", "30406ea523c53def"},
      {"a.pdf", "71b6cff110868df7"},
      {"/home/user/문서/보고서.pdf", "ac787f67ef58d657"},
      {"C:\\docs\\a.pdf", "1fc1c4924d424e51"},
      {"abcdefgh", "5cd7657fa7f96c16"},
      {"abcdefghijklmnop", "3285423a7a07b06e"},
  };
  for (const auto& [source, name] : cases) EXPECT_EQ(page_folder_name(source), name) << source;
  // Paths that differ only in case are different sources and must not share a page folder.
  EXPECT_NE(page_folder_name("/in/A.pdf"), page_folder_name("/in/a.pdf"));
}

}  // namespace
}  // namespace velmora::batch
