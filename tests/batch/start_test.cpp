// Starting and resuming: the checks in their order, the id reserved against a second runner, and
// the commands as the page reaches them.
#include <gtest/gtest.h>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "pdf/pdf_support.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using json::Json;
using Model = Result<std::shared_ptr<const engine::ModelRunner>>;

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Adds to the runner's rig what starting needs: a registry that reserves ids and a switch for the
// database. Set db_open before calling context(), which passes its value on.
struct StartRig : testing::RunnerRig {
  jobs::JobRegistry registry;
  bool db_open = false;
  StartContext context() {
    // There is no PDF engine under this path, so jobs started from this rig use pictures only.
    return StartContext{registry, Result<fs::path>(folder()), db_open, sink, pdf_env("/nonexistent"), clock, store};
  }
  Model loaded() const { return std::shared_ptr<const engine::ModelRunner>(model); }
};

// Handed over in place of a model; the caller must get this error's text back unchanged.
const Model kNoModel = fail(std::string(engine::kEngineNotLoaded));

// Some cases break two rules at once to show which check comes first. The first has neither items
// nor a model and must report the items; the third has a closed database and an empty id and must
// report the database. The others break one rule each.
TEST(BatchStart, ChecksInOrderAndWritesTheJobFile) {
  struct Case {
    const char* name;
    bool items;
    bool model;
    bool save_db;
    bool db_open;
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"no items before the model", false, false, false, false, kUuid, "처리할 항목이 없습니다"},
      {"no model", true, false, false, false, kUuid, engine::kEngineNotLoaded.data()},
      {"database asked for but closed", true, true, true, false, "",
       "DB 가 연결되지 않았습니다. 처리 이력 화면에서 DB 를 연결하거나 'DB 에 바로 저장' 을 끄세요."},
      {"empty id", true, true, false, false, "", "작업 ID 형식 오류"},
      {"underscore", true, true, true, true, "a_b", "작업 ID 형식 오류"},
      {"path in the id", true, true, false, false, "../x", "작업 ID 형식 오류"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRig rig;
    rig.db_open = c.db_open;
    StartContext ctx = rig.context();
    auto started = start_batch_job(ctx, c.model ? rig.loaded() : kNoModel, c.id,
                                   c.items ? testing::picture_items(rig.dir.path(), 2) : std::vector<BatchItem>{}, c.save_db);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    // Not even the batch folder may exist, so the checks have to come before anything is created.
    EXPECT_FALSE(fs::exists(rig.folder())) << "nothing written";
    EXPECT_FALSE(rig.registry.contains(c.id));
  }

  // The watch is set up before the start, so that it also catches the line logged at the beginning
  // of the job.
  const testing::LogWatch log;
  StartRig rig;
  StartContext ctx = rig.context();
  const auto items = testing::picture_items(rig.dir.path(), 2);
  auto started = start_batch_job(ctx, rig.loaded(), kUuid, items, false);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->id, kUuid);
  auto job = read_job_file(*files::read_all(job_file_path(rig.folder(), kUuid)));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->model_id, "fake-model");
  EXPECT_EQ(job->created_at, timeutil::format_local(rig.clock.now(), "%Y-%m-%d %H:%M"));
  // One flag for each item, all false: a new job has as many entries in `done` as it has items.
  EXPECT_EQ(job->done, (std::vector<bool>{false, false}));
  EXPECT_EQ(job->failed, 0u);
  EXPECT_TRUE(rig.registry.contains(kUuid)) << "reserved until the runner ends";

  // A second start or a resume of the reserved id never reaches the file.
  auto again = start_batch_job(ctx, rig.loaded(), kUuid, items, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kAlreadyRunning);
  auto resumed = resume_batch_job(ctx, rig.loaded(), kUuid);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), kAlreadyRunning);

  // Hands the work to a thread under the reserved id. Both callables are moved out, so `started`
  // must not be run again after this.
  std::move(started->reservation).start("batch runner", std::move(started->work), std::move(started->last));
  ASSERT_TRUE(rig.sink.wait_for_count(6));  // start, two items each with its progress, the end
  // The sixth event says nothing about whether the thread has finished. Only after the join are
  // the job file and the log certain to be in their final state.
  rig.registry.shut_down();                 // joins the runner
  EXPECT_FALSE(fs::exists(job_file_path(rig.folder(), kUuid)));
  EXPECT_EQ(testing::progress_dones(testing::heard(rig.sink)).back(), 2u);
  std::vector<std::string> messages;
  // Cuts off whatever stands before the level, such as a time that differs in each run. The search
  // finds the space before the bracket and the + 1 skips it, so a message starts with "[INFO]".
  for (const std::string& line : log.lines()) messages.push_back(line.substr(line.find(" [") + 1));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "[INFO] 배치 시작: " + std::string(kUuid) + " (2건, 남은 2건, DB 저장 false)",
                          "[INFO] 배치 completed: " + std::string(kUuid) + " (2/2건, 실패 0)",
                      }));
}

// The stored job asks for the database, and the database is closed in every failing case. A case
// that reports something else, such as the missing or the wrong model, thereby shows that its
// check comes before the one for the database.
TEST(BatchResume, ChecksInOrderAndChangesNothingWhenItFails) {
  StartRig base;
  JobFile stored = testing::new_job("job-r", testing::picture_items(base.dir.path(), 3));
  stored.done[0] = true;
  stored.save_db = true;
  struct Case {
    const char* name;
    const char* id;
    std::function<void(StartRig&)> setup;
    bool model;
    const char* error;
  };
  // Makes a setup step that writes the given job. The job is captured by value because the step
  // runs later, after this call's argument is gone.
  auto write = [&](JobFile job) {
    return [job](StartRig& r) { ASSERT_TRUE(write_job_file(r.folder(), job)); };
  };
  // Writes raw text under a free name, for files whose name and content do not agree or whose
  // content is no whole job. The stream is a temporary, closed at the end of the statement, so the
  // text is on disk before the resume reads it.
  auto write_text = [](std::string name, std::string text) {
    return [name, text](StartRig& r) {
      fs::create_directories(r.folder());
      std::ofstream(r.folder() / name) << text;
    };
  };
  JobFile other_model = stored;
  other_model.model_id = "ocr-ko";
  JobFile uneven = stored;
  // Leaves 2 flags for 3 items, the mismatch that the error message counts out.
  uneven.done.pop_back();
  // For the id with a dot a readable file of that name does exist, so the "not found" answer must
  // come from the id itself and not from a failed look-up. The id with a separator likewise points
  // back into a folder named batch.
  const Case cases[] = {
      {"no model", "job-r", write(stored), false, engine::kEngineNotLoaded.data()},
      {"no file", "job-r", [](StartRig&) {}, true, "이어서 할 작업을 찾을 수 없습니다"},
      {"a dot in the id", "job.r", write_text("job.r.json", job_file_text(stored)), true, "이어서 할 작업을 찾을 수 없습니다"},
      {"a separator in the id", "../batch/job-r", write(stored), true, "이어서 할 작업을 찾을 수 없습니다"},
      {"damaged", "job-r", write_text("job-r.json", "{\"id\":\"job-r\"}"), true,
       "작업 파일 손상: missing field `model_id`"},
      {"another id inside", "job-x", write_text("job-x.json", job_file_text(stored)), true,
       "작업 파일 손상: stored id `job-r` is not the file's id `job-x`"},
      {"uneven lists", "job-r", write(uneven), true, "작업 파일 손상: `done` has 2 entries for 3 items"},
      {"another model", "job-r", write(other_model), true,
       "이 작업은 'ocr-ko' 모델로 시작했습니다. 그 모델을 로드한 뒤 이어서 하세요."},
      {"database closed", "job-r", write(stored), true,
       "이 작업은 DB 에 바로 저장하도록 시작했습니다. DB 를 먼저 연결하세요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRig rig;
    c.setup(rig);
    // Records the text of every file in the folder before the resume. The calls that take an error
    // code turn a missing folder, as in the "no file" case, into an empty map instead of an
    // exception.
    std::map<fs::path, std::string> before;
    std::error_code ec;
    for (fs::directory_iterator it(rig.folder(), ec), end; !ec && it != end; it.increment(ec)) before[it->path()] = *files::read_all(it->path());
    StartContext ctx = rig.context();
    auto resumed = resume_batch_job(ctx, c.model ? rig.loaded() : kNoModel, c.id);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), c.error);
    EXPECT_FALSE(rig.registry.contains(c.id)) << "the reservation is dropped";
    // A refused resume must leave the files as they were, even the damaged ones.
    for (const auto& [path, text] : before) EXPECT_EQ(*files::read_all(path), text);
  }

  StartRig rig;
  rig.db_open = true;
  ASSERT_TRUE(write_job_file(rig.folder(), stored));
  StartContext ctx = rig.context();
  auto resumed = resume_batch_job(ctx, rig.loaded(), "job-r");
  ASSERT_TRUE(resumed) << resumed.error();
  // Runs both steps on this thread, in the order the runner would take them, so no waiting is
  // needed before the events are checked.
  resumed->work();
  resumed->last();
  EXPECT_EQ(testing::progress_dones(testing::heard(rig.sink)), (std::vector<std::uint64_t>{1, 2, 3, 3}));
  // Of three items one was done earlier. It is not stored again, so two are left.
  EXPECT_EQ(rig.stored.size(), 2u);
}

TEST(BatchCommands, AnswerForTheirFeature) {
  testing::TestApp app;
  EXPECT_EQ(app.value("batch_pending", Json::object()), Json::array()) << "no batch folder yet";
  EXPECT_EQ(app.value("batch_cancel", {{"jobId", kUuid}}), false);
  // Discarding answers null both for an id that is no valid name and for a job that does not
  // exist; the page cannot tell these from a real discard.
  EXPECT_EQ(app.value("batch_discard", {{"jobId", "../settings"}}), nullptr);
  EXPECT_EQ(app.value("batch_discard", {{"jobId", kUuid}}), nullptr);
  // No engine is loaded in this app, yet the empty list is reported first, in the same order as in
  // start_batch_job.
  EXPECT_EQ(app.error("batch_start", {{"jobId", kUuid}, {"items", Json::array()}, {"saveDb", false}}),
            "처리할 항목이 없습니다");
  const Json item = {{"source", "/in/a.png"}, {"label", "a.png"}};
  EXPECT_EQ(app.error("batch_start", {{"jobId", kUuid}, {"items", {item}}, {"saveDb", false}}), engine::kEngineNotLoaded);
  // A negative page is refused while the arguments are read, so the answer names the argument and
  // not the missing model. The item above has no page at all, which is allowed.
  EXPECT_EQ(app.error("batch_start", {{"jobId", kUuid}, {"items", {{{"source", "/in/a.pdf"}, {"page", -2}, {"label", "a"}}}}, {"saveDb", false}}),
            "invalid args `items` for command `batch_start`: invalid value: integer `-2`, expected u64");
  EXPECT_EQ(app.error("batch_resume", {{"jobId", kUuid}}), engine::kEngineNotLoaded);

  // A stopped job is listed until it is discarded.
  const fs::path folder = app.dir() / "data" / "batch";
  // Written straight into the folder, because without a loaded model the command could not start a
  // job to leave behind.
  JobFile job = testing::new_job(kUuid, {{"/in/a.png", std::nullopt, "a.png"}});
  ASSERT_TRUE(write_job_file(folder, job));
  ASSERT_TRUE(files::atomic_write(results_file_path(folder, kUuid), "{}\n"));
  const Json listed = app.value("batch_pending", Json::object());
  // Two files lie in the folder, but the results file must not be listed as a job of its own.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("id"), kUuid);
  EXPECT_EQ(app.value("batch_discard", {{"jobId", kUuid}}), nullptr);
  EXPECT_FALSE(fs::exists(folder / (std::string(kUuid) + ".json")));
  EXPECT_FALSE(fs::exists(results_file_path(folder, kUuid))) << "the results go with their job";
}

// The command layer's models folder, holding the installed engine library.
void link_pdf_engine(testing::TestApp& app) {
  fs::create_directories(app.dir() / "models");
  fs::create_symlink(pdf::pdfium_library_path(testing::repo_models_dir()), app.dir() / "models" / "libpdfium.so");
}

TEST(BatchPlan, PlansPicturesAsTheyAreAndPdfsPerPage) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "the PDF engine library is not installed";
  testing::TempDir dir;
  const fs::path upper = dir / "SCAN.PDF";
  fs::copy_file(testing::pdf_fixture("three_pages.pdf"), upper);
  // A page tree with no pages.
  const std::string no_pages =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  // The offsets must match the text above to the byte. The header line takes 9 bytes, so object 1
  // starts at 9; that object takes 49, so object 2 starts at 58. Changing either object means
  // counting again.
  const std::string xref = "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n";
  // The table follows the objects directly, so their total size is its own offset, the number that
  // startxref needs. Binary mode keeps the line ends, and with them the offsets, as written.
  std::ofstream(dir / "blank.pdf", std::ios::binary)
      << no_pages << xref << "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" << no_pages.size() << "\n%%EOF\n";
  const std::string locked = testing::pdf_fixture("aes256_user.pdf");
  fs::create_directories(dir / "folder.pdf");
  fs::create_directories(dir / "folder.png");
  const std::string picture = (dir / "a.pdf.jpg").string();
  const std::string other = (dir / "c.png").string();
  // These are not real pictures. The plan still accepts them, so planning looks at the path and
  // the kind of file but does not decode the picture.
  std::ofstream(picture) << "jpg";
  std::ofstream(other) << "png";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> labels;  // when it succeeds
    std::string error_start;          // when it fails
  };
  // A PDF without pages adds nothing and is no error, while a single bad path fails the whole
  // plan, even after a good one. An empty error_start means that success is expected, also where
  // the list of labels is empty.
  const Case cases[] = {
      {"nothing", {}, {}, ""},
      {"upper-case extension", {upper.string()}, {"SCAN.PDF · 1쪽", "SCAN.PDF · 2쪽", "SCAN.PDF · 3쪽"}, ""},
      {"picture named like a PDF", {picture, other}, {"a.pdf.jpg", "c.png"}, ""},
      {"no pages", {(dir / "blank.pdf").string(), other}, {"c.png"}, ""},
      {"missing PDF", {other, (dir / "gone.pdf").string()}, {}, "gone.pdf: PDF 파일을 찾을 수 없습니다."},
      {"missing picture", {other, "/missing/b.png"}, {}, "b.png: 파일을 찾을 수 없습니다."},
      {"folder named like a picture", {(dir / "folder.png").string()}, {}, "일반 파일이 아닙니다: folder.png"},
      {"folder named like a PDF", {(dir / "folder.pdf").string()}, {}, "folder.pdf: PDF 열기 실패: 일반 파일이 아닙니다"},
      {"locked PDF", {locked}, {}, "aes256_user.pdf: [PDF_PASSWORD]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, so nothing one case leaves behind, such as an open document,
    // reaches the next.
    testing::TestApp app;
    link_pdf_engine(app);
    const app::CommandReply reply = app.call("batch_plan", {{"paths", c.paths}});
    // The body is JSON either way: a string with the error when the call fails, an array of items
    // when it succeeds.
    const Json body = Json::parse(reply.body);
    if (!c.error_start.empty()) {
      ASSERT_FALSE(reply.ok) << reply.body;
      EXPECT_TRUE(body.get<std::string>().starts_with(c.error_start)) << body;
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.body;
    std::vector<std::string> labels;
    for (const Json& item : body) labels.push_back(item.at("label"));
    EXPECT_EQ(labels, c.labels);
  }

  testing::TestApp app;
  link_pdf_engine(app);
  EXPECT_EQ(app.error("batch_plan", {{"paths", {locked}}}), "aes256_user.pdf: " + std::string(pdf::kPasswordNeeded));
  // The password is given for this path and must still be known to the next command, so all three
  // calls go to the same app.
  app.value("pdf_set_password", {{"filePath", locked}, {"password", "user-pw"}});
  const Json planned = app.value("batch_plan", {{"paths", {locked}}});
  ASSERT_EQ(planned.size(), 3u);
  // The page counts from 0 and the label from 1, so the third page has page 2 and the label 3쪽.
  // Comparing the text also fixes the order of the keys.
  EXPECT_EQ(json::dump(planned[2]),
            R"({"source":")" + locked + R"(","page":2,"label":"aes256_user.pdf · 3쪽"})");
}

}  // namespace
}  // namespace velmora::batch
