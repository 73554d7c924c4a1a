/*
 * Drives the dispatcher from a request's name and body to the reply its callback gets. Some tests
 * use the real command table to pin exact replies, and others use small hand-made tables whose
 * handlers expose record reading, scheduling and exceptions. Requests go through invoke_dispatch,
 * and a PendingReply or a lambda collects the answer. The scheduling handlers are plain functions,
 * so they share state with their test through globals, which must be set before the first request
 * and stay valid until the last handler has ended.
 */
#include "app/dispatcher.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/app_commands.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "blur/blur_state.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/onnx_engine.hpp"
#include "platform/opener.hpp"
#include "support/command_probe.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using json::Json;
using command::flag, command::options, command::record, command::record_or_sequence_or_null, command::records,
    command::text, command::text_list, command::text_or_null, command::text_pairs;

// An application context over a temporary folder, with the feature states registered.
class TestApp {
 public:
  // The context is built from the folder, sink, opener and clock, so context_ has to stay the last
  // member: members are constructed in declaration order, and moving it up would hand it objects
  // that do not exist yet.
  TestApp()
      : context_{command::AppPaths(dir_ / "data", dir_ / "home"), dir_ / "models", sink_, opener_, clock_, {}} {
    // Handlers look their state up in features, as the blur test below does with
    // get<blur::BlurState>(), so the states are registered before a dispatcher uses the context.
    add_feature_states(context_.features);
  }
  command::AppContext& context() { return context_; }
  testing::CaptureSink& sink() { return sink_; }

 private:
  // Declared first and therefore destroyed last, so the folder object outlives the context whose
  // paths point into it.
  testing::TempDir dir_;
  testing::CaptureSink sink_;
  // The program path does not exist, so a command that got as far as opening something would have
  // nothing to start.
  platform::SpawnOpener opener_{"/nonexistent/opener"};
  timeutil::SystemClock clock_;
  command::AppContext context_;
};

// Sends one request and blocks until its reply arrives, so it cannot be used where two requests
// must be in flight together. A name the dispatcher does not know gives ok == false with the body
// "<unknown>", which is not JSON and so does not suit error_text.
CommandReply call(Dispatcher& d, const std::string& name, const std::string& body,
                  bool raw = false) {
  testing::PendingReply pending;
  if (!d.invoke_dispatch(name, body, raw, pending.callback())) return {false, "<unknown>"};
  return pending.get();
}

// A refused request carries its message as a JSON string, so the body is parsed to drop the quotes
// and escapes before it is compared.
std::string error_text(const std::string& body) { return Json::parse(body).get<std::string>(); }

Result<Json> no_reply(command::Call&) { return Json(); }

TEST(Dispatcher, RefusesATableThatNamesACommandTwice) {
  TestApp app;
  // The repeated name is neither next to its twin nor of the same run kind, so the table is
  // refused for the name alone, wherever the two rows stand.
  std::vector<command::CommandRow> rows = {{"log_dir", {}, command::RunKind::kDirect, no_reply},
                                  {"storage_info", {}, command::RunKind::kDirect, no_reply},
                                  {"log_dir", {}, command::RunKind::kTask, no_reply}};
  const auto d = Dispatcher::create(std::move(rows), app.context());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "command `log_dir` is listed twice");
}

TEST(Dispatcher, MatchesWholeNamesExactly) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  // Near misses of a real name: other case, stray spaces, one letter short, one too many. The last
  // has an explicit length of 11, the ten letters plus a NUL; built from the bare literal, the
  // string would stop at the NUL and equal the real name.
  const std::string names[] = {"Table_scan", "table_scan ", " table_scan", "table_sca",
                               "table_scanx", "", "plugin:dialog|open", std::string("table_scan\0", 11)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    testing::PendingReply pending;
    // A false return is the whole answer for an unknown name, so the test does not wait on the
    // pending reply.
    EXPECT_FALSE((*d)->invoke_dispatch(name, "{}", false, pending.callback()));
  }
}

// Each request must fail, and the text tells how far it got. An "invalid args" message means that
// an argument was refused, while a handler's own complaint, such as no engine being loaded, means
// that the arguments were accepted.
TEST(Dispatcher, ReadsArgumentsInOrderAndRefusesTheFirstFault) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  struct Case {
    const char* command;
    std::string body;
    std::string error;  // "" for: the request reached its (not yet built) handler
    // Marks the body as a bytes payload instead of JSON. open_url needs a named key and refuses
    // such a body, while camera_frame gives the same answer for bytes and for "{}".
    bool raw = false;
  };
  // Number limits are tried on both sides where it matters. For i64, 9223372036854775808 is one
  // too many and -9223372036854775808 still reaches the handler; for u32, 4294967296 is refused
  // and 4294967295 passes. The texts are compared whole, so rewording a message means changing its
  // row here.
  const Case cases[] = {
      {"table_scan", "{}",
       "invalid args `path` for command `table_scan`: command table_scan missing required key path"},
      {"table_scan", R"({"path": "/x", "extra": 1})",
       "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요."},
      {"table_scan", "[]",
       "invalid args `path` for command `table_scan`: command table_scan missing required key path"},
      {"table_scan", R"({"path": null})",
       "invalid args `path` for command `table_scan`: invalid type: null, expected a string"},
      {"count_days", "{}",
       "invalid args `id` for command `count_days`: command count_days missing required key id"},
      {"count_days", R"({"id": "c", "from": 5})",
       "invalid args `from` for command `count_days`: invalid type: integer `5`, expected a string"},
      {"delete_document_db", R"({"id": "5"})",
       "invalid args `id` for command `delete_document_db`: invalid type: string \"5\", expected i64"},
      {"delete_document_db", R"({"id": 1.5})",
       "invalid args `id` for command `delete_document_db`: invalid type: floating point `1.5`, expected i64"},
      {"delete_document_db", R"({"id": 9223372036854775808})",
       "invalid args `id` for command `delete_document_db`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"delete_document_db", R"({"id": -9223372036854775808})",
       "DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요."},
      {"pdf_render_page", R"({"docDir": "d", "index": -1})",
       "invalid args `index` for command `pdf_render_page`: invalid value: integer `-1`, expected u64"},
      {"pdf_render_page", R"({"docDir": "/d", "index": 18446744073709551615})",
       "열어 둔 PDF 정보가 없습니다. PDF 를 다시 열어 주세요."},
      {"ipcam_start", R"({"id": "a", "url": "u", "fps": 4294967296})",
       "invalid args `fps` for command `ipcam_start`: invalid value: integer `4294967296`, expected u32"},
      {"ipcam_start", R"({"id": "a", "url": "u", "fps": 4294967295})",
       "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요."},
      {"ipcam_start", R"({"id": "a", "url": "u", "fps": null})",
       "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요."},
      {"ipcam_start", R"({"id": "a", "url": "u"})",
       "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요."},
      {"open_url", "https://example.com",
       "invalid args `url` for command `open_url`: command open_url expected a value for key url "
       "but the IPC call used a bytes payload",
       true},
      {"camera_frame", "\xff\xd8\xff", "카메라가 시작되지 않았습니다", true},
      {"camera_frame", "{}", "카메라가 시작되지 않았습니다"},
      {"set_cpu_only", R"({"cpuOnly": 1})",
       "invalid args `cpuOnly` for command `set_cpu_only`: invalid type: integer `1`, expected a boolean"},
      {"batch_plan", R"({"paths": ["a", 2]})",
       "invalid args `paths` for command `batch_plan`: invalid type: integer `2`, expected a string"},
      {"batch_plan", R"({"paths": "a"})",
       "invalid args `paths` for command `batch_plan`: invalid type: string \"a\", expected a sequence"},
      {"batch_start", R"({"jobId": "j", "items": [1], "saveDb": true})",
       "invalid args `items` for command `batch_start`: invalid type: integer `1`, expected struct BatchItem"},
      {"count_export", R"({"cams": [["a", "b"], ["c"]], "from": "f", "to": "t", "out": "o"})",
       "invalid args `cams` for command `count_export`: invalid length 1, expected a tuple of size 2"},
      {"count_export", R"({"cams": [["a", 1]], "from": "f", "to": "t", "out": "o"})",
       "invalid args `cams` for command `count_export`: invalid type: integer `1`, expected a string"},
      {"count_export", R"({"cams": ["a"], "from": "f", "to": "t", "out": "o"})",
       "invalid args `cams` for command `count_export`: invalid type: string \"a\", expected a tuple of size 2"},
      {"blur_scan", R"({"path": "p", "options": [true, 1]})",
       "invalid args `options` for command `blur_scan`: invalid type: integer `1`, expected a boolean"},
      {"blur_scan", R"({"path": "p", "options": [true, true, true, true, true]})",
       "invalid args `options` for command `blur_scan`: invalid length 5, expected 1 to 4 booleans"},
      {"blur_save", R"({"photo": ["p", "n", 1, 1]})",
       "invalid args `photo` for command `blur_save`: invalid length 4, expected struct Photo with 5 elements"},
      {"blur_scan", R"({"path": "p", "options": true})",
       "invalid args `options` for command `blur_scan`: invalid type: boolean `true`, expected struct BlurOptions"},
      {"count_line_set", R"({"id": "c", "line": [0.1, 0.5, 0.9]})",
       "invalid args `line` for command `count_line_set`: invalid length 3, expected struct Line with 4 or 5 elements"},
      {"count_line_set", R"({"id": "c", "line": "0.1"})",
       "invalid args `line` for command `count_line_set`: invalid type: string \"0.1\", expected struct Line"},
      {"results_save", R"({"kind": "k", "name": "n", "png": "p", "meta": null})", "알 수 없는 결과 종류: k"},
      {"results_log_counts", R"({"kind": "camera", "source": "s", "counts": [{"label": "x"}]})",
       "invalid args `counts` for command `results_log_counts`: missing field `n`"},
      {"results_save", R"({"kind": "k", "name": "n", "png": "p"})",
       "invalid args `meta` for command `results_save`: command results_save missing required key meta"},
      {"photo_preview", R"({"path": "p", "preset": {"id": "x"}})",
       "invalid args `preset` for command `photo_preview`: missing field `group`"},
      {"mask_scan", R"({"path": "p", "options": {"rotate": 65536}})",
       "invalid args `options` for command `mask_scan`: invalid value: integer `65536`, expected u16"},
      {"mask_doc_scan", R"({"path": "p", "options": {"kinds": "name"}})",
       "invalid args `options` for command `mask_doc_scan`: invalid type: string \"name\", expected a sequence"},
      {"mask_scan", R"({"path": "p", "options": {"rotate": 90, "rotate": 90}})",
       "invalid args `options` for command `mask_scan`: duplicate field `rotate`"},
      {"mask_scan", R"({"path": "/p"})", "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요."},
      // A path is read only after every argument has its shape: the system would cut it at a NUL,
      // and a relative one would land in the folder the program was started from.
      {"count_export", R"({"cams": [], "from": "f", "to": "t", "out": "/tmp/report\u0000.xlsx"})",
       "경로에 쓸 수 없는 글자(NUL)가 들어 있어요: /tmp/report\\x00.xlsx"},
      {"read_image_as_data_url", R"({"filePath": "photo.png"})", "전체 경로가 아니에요: photo.png"},
      {"ready_list", R"({"paths": ["/a", " /b"]})", "전체 경로가 아니에요:  /b"},
      {"mask_save", R"({"doc": {}, "out": "o"})", "invalid args `doc` for command `mask_save`: missing field `path`"},
      {"mask_save", R"({"doc": {"path": "a.png", "name": "a.png", "isPdf": false, "pages": []}})",
       "전체 경로가 아니에요: a.png"},
      // The engine would read a password only up to its NUL.
      {"pdf_set_password", R"({"filePath": "/a.pdf", "password": "user-pw\u0000tail"})",
       "암호에 쓸 수 없는 글자(NUL)가 들어 있어요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    const CommandReply r = call(**d, c.command, c.body, c.raw);
    // Stops at the first unexpected success, because error_text below expects the body to be a
    // JSON string.
    ASSERT_FALSE(r.ok) << r.body;
    const std::string expected =
        c.error.empty() ? std::string("아직 준비되지 않은 기능입니다: ") + c.command : c.error;
    EXPECT_EQ(error_text(r.body), expected);
  }
}

TEST(Dispatcher, UnreadableBodyIsRefusedAsTheFirstArgument) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  const CommandReply r = call(**d, "table_scan", "{\"path\":");
  ASSERT_FALSE(r.ok);
  // rfind with position 0 matches only at the start of the text, so this checks the prefix and
  // leaves the parser's own wording after it free to change.
  EXPECT_EQ(error_text(r.body).rfind("invalid args `path` for command `table_scan`: ", 0), 0u) << r.body;
  EXPECT_TRUE(call(**d, "storage_info", "{\"path\":").ok) << "a command without arguments reads none";
}

// ---- records read once ----------------------------------------------------------------------

struct Pair {
  int a = 0;
};

// Both readers add to this counter. An "options" object therefore counts twice, once in
// read_pair_options and once in the read_pair it calls, while an absent one counts once.
std::atomic<int> g_pair_reads{0};

// Takes an object with "a" or an array whose first element is the number. Whether an array gets
// this far is decided by the argument's rule: "maybe" lets [4] through, "one" refuses [1] before
// the reader is called.
Result<Pair> read_pair(const Json& v) {
  ++g_pair_reads;
  if (v.is_array()) return Pair{v.at(0).get<int>()};
  if (!v.contains("a")) return fail("missing field `a`");
  return Pair{v["a"].get<int>()};
}

// A null pointer stands for an absent key and is treated like a JSON null: both give the default
// 7, which makes a defaulted value easy to tell from the ones sent in the cases.
Result<Pair> read_pair_options(const Json* v) {
  ++g_pair_reads;
  if (v == nullptr || v->is_null()) return Pair{7};
  return read_pair(*v);
}

// Answers with one array that shows each argument's value. For one = 1, many = 2 and 3, and the
// other two absent, that is [1,5,null,7]: the list is summed, "maybe" stays null and "options"
// falls back to its default.
Result<Json> take_pairs(command::Call& call) {
  const command::Args& args = call.args();
  int many = 0;
  for (const Pair& p : args.records<Pair>("many")) many += p.a;
  const std::optional<Pair> maybe = args.record_or_null<Pair>("maybe");
  return Json::array({args.record<Pair>("one").a, many, maybe ? Json(maybe->a) : Json(nullptr),
                      args.record<Pair>("options").a});
}

// Asks for a string although the rule for "one" makes a Pair, to show that the mismatch becomes an
// error reply instead of a misread value.
Result<Json> take_as_text(command::Call& call) { return Json(call.args().record<std::string>("one")); }

TEST(Dispatcher, HandlerTakesTheRecordsAsTheirReaderMadeThem) {
  TestApp app;
  // The template argument ties each rule to its reader, and the second string is the type name
  // that appears in "expected struct Pair". The handler must ask for the type that the reader
  // returns.
  auto d = Dispatcher::create(
      {{"take", {record<read_pair>("one", "Pair"), records<read_pair>("many", "Pair"),
                 record_or_sequence_or_null<read_pair>("maybe", "Pair"), options<read_pair_options>("options", "Pair")},
        command::RunKind::kDirect, take_pairs},
       {"take_as_text", {record<read_pair>("one", "Pair")}, command::RunKind::kDirect, take_as_text}},
      app.context());
  ASSERT_TRUE(d);
  struct Case {
    std::string body;
    std::string answer;  // the reply's JSON, or the error text
    int reads;           // reader calls for the whole request
  };
  // The counts show that a record is read once, before the handler, and that reading stops at the
  // first fault. In the third row "one", {"a": 2} and {"b": 3} make three reads and the 4 is never
  // looked at; in the fourth the 4 is refused by its shape, so only two reads happen.
  const Case cases[] = {
      {R"({"one": {"a": 1}, "many": [{"a": 2}, {"a": 3}]})", "[1,5,null,7]", 4},
      {R"({"one": {"a": 1}, "many": [], "maybe": [4], "options": {"a": 5}})", "[1,0,4,5]", 4},
      {R"({"one": {"a": 1}, "many": [{"a": 2}, {"b": 3}, 4]})",
       "invalid args `many` for command `take`: missing field `a`", 3},
      {R"({"one": {"a": 1}, "many": [{"a": 2}, 4, {"b": 3}]})",
       "invalid args `many` for command `take`: invalid type: integer `4`, expected struct Pair", 2},
      {R"({"one": [1], "many": []})",
       "invalid args `one` for command `take`: invalid type: sequence, expected struct Pair", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The counter is global and would otherwise carry the reads of the previous case into this
    // one.
    g_pair_reads = 0;
    const CommandReply r = call(**d, "take", c.body);
    EXPECT_EQ(r.ok ? r.body : error_text(r.body), c.answer);
    EXPECT_EQ(g_pair_reads, c.reads);
  }
  const CommandReply wrong = call(**d, "take_as_text", R"({"one": {"a": 1}})");
  ASSERT_FALSE(wrong.ok);
  EXPECT_EQ(error_text(wrong.body),
            "command take_as_text panicked: argument `one` read as a type its rule does not make");
}

// ---- run kinds -------------------------------------------------------------------------------

// A meeting point for handlers: each arrives and waits (with a deadline) for `expected` arrivals.
struct Meeting {
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  int expected = 0;
  // Returns false if the others do not come within the deadline, so a failed meeting ends the test
  // instead of hanging it. The count changes under the mutex and the predicate is tested before
  // sleeping, so an arrival that came earlier is not missed.
  bool arrive_and_wait() {
    std::unique_lock lock(mutex);
    ++arrived;
    cv.notify_all();
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= expected; });
  }
};

Meeting* g_meeting = nullptr;                       // set by the test that uses it
std::shared_future<void>* g_release = nullptr;      // set by the test that uses it
// Stays true once set, so a test that relies on it has to clear it before sending its first
// command.
std::atomic<bool> g_first_done{false};

Result<Json> meet(command::Call&) { return Json(g_meeting->arrive_and_wait()); }

// Holds its thread until the test releases it. The flag is set after the wait, so a command that
// overlapped this one would still read false; the reply tells a real release from a timeout.
Result<Json> wait_for_release(command::Call&) {
  const bool released = g_release->wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  g_first_done = true;
  return Json(released);
}

Result<Json> saw_first_done(command::Call&) { return Json(g_first_done.load()); }

jobs::JobRegistry* g_jobs = nullptr;  // set by the test that uses it

// The job runs after this handler has returned, so it holds its own copy of the id. The context is
// held by reference and must outlive the job. The work is handed to start_after_reply instead of
// being started here, which keeps its event behind the "started" answer.
Result<Json> start_job(command::Call& call) {
  command::AppContext& app = call.app();
  const std::string id = call.args().text("id");
  call.start_after_reply(g_jobs->add(id), "job", [&app, id] { app.events.emit("job-progress", Json(id)); });
  return Json("started");
}

Result<Json> throws(command::Call&) { throw std::runtime_error("kaboom"); }

TEST(Dispatcher, TasksOverlap) {
  TestApp app;
  Meeting meeting;
  // No handler can answer true until three have arrived. If tasks ran one after another, the first
  // would wait out its deadline and answer false.
  meeting.expected = 3;
  g_meeting = &meeting;
  auto d = Dispatcher::create({{"meet_task", {}, command::RunKind::kTask, meet}}, app.context());
  ASSERT_TRUE(d);
  std::vector<testing::PendingReply> replies(3);
  // The requests are sent in a loop of their own, because waiting for the first reply before
  // sending the second would keep the tasks from ever meeting.
  for (auto& r : replies) ASSERT_TRUE((*d)->invoke_dispatch("meet_task", "{}", false, r.callback()));
  for (auto& r : replies) EXPECT_EQ(r.get().body, "true") << "all three tasks were running at once";
  // The pointer refers to a local of this test, so it is cleared once the replies are in and no
  // handler uses it any more.
  g_meeting = nullptr;
}

// The two commands have different run kinds on purpose: kDirect and kDirectWorker have to share
// one order, not merely keep order among their own kind.
TEST(Dispatcher, DirectCommandsNeverOverlapAndKeepTheirOrder) {
  TestApp app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  g_release = &released;
  g_first_done = false;
  auto d = Dispatcher::create({{"first_cmd", {}, command::RunKind::kDirect, wait_for_release},
                               {"second_cmd", {}, command::RunKind::kDirectWorker, saw_first_done}},
                              app.context());
  ASSERT_TRUE(d);
  testing::PendingReply first, second;
  ASSERT_TRUE((*d)->invoke_dispatch("first_cmd", "", false, first.callback()));
  ASSERT_TRUE((*d)->invoke_dispatch("second_cmd", "", false, second.callback()));
  // A wait of zero only asks whether the reply is there now. The first command is still held at
  // this point, so a ready second reply would mean it had overtaken the first.
  EXPECT_NE(second.future.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  release.set_value();
  EXPECT_EQ(first.get().body, "true");
  EXPECT_EQ(second.get().body, "true") << "the second command ran only after the first had ended";
  g_release = nullptr;
}

TEST(Dispatcher, DirectWorkerAnswersBeforeItsJobReports) {
  TestApp app;
  jobs::JobRegistry jobs;
  g_jobs = &jobs;
  auto d = Dispatcher::create({{"start_job", {text("id")}, command::RunKind::kDirectWorker, start_job}},
                              app.context());
  ASSERT_TRUE(d);
  // One round could come out in the right order by luck, so the race between answer and job is run
  // twenty times.
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) {
    const std::string id = "job" + std::to_string(i);
    std::promise<bool> reported_before_reply;
    auto seen = reported_before_reply.get_future();
    // The callback refers to locals of this loop round, so the round must not end before it has
    // run; the wait below sees to that. It looks at the sink at the moment of the answer, when an
    // event with this id would mean the job had reported too early.
    ASSERT_TRUE((*d)->invoke_dispatch("start_job", R"({"id": ")" + id + "\"}", false, [&](CommandReply r) {
      EXPECT_EQ(r.body, "\"started\"");
      bool reported = false;
      for (const auto& e : app.sink().events()) reported = reported || e.second == json::dump(Json(id));
      reported_before_reply.set_value(reported);
    }));
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(seen.get()) << id << " reported before its answer";
  }
  EXPECT_TRUE(app.sink().wait_for_count(kJobs)) << "every job reported after its answer";
  // Shut down here, while the context that the jobs refer to is still alive and before the global
  // pointer is cleared.
  jobs.shut_down();
  g_jobs = nullptr;
}

// Throws under two run kinds, since each has to turn the exception into a reply. The closing
// log_dir call shows that the direct commands still run after one of them has thrown.
TEST(Dispatcher, HandlerThatThrowsStillAnswersAndTheNextCommandRuns) {
  TestApp app;
  auto d = Dispatcher::create({{"boom_cmd", {}, command::RunKind::kDirect, throws},
                               {"boom_task", {}, command::RunKind::kTask, throws},
                               {"log_dir", {}, command::RunKind::kDirect, app::handle_log_dir}},
                              app.context());
  ASSERT_TRUE(d);
  for (const char* name : {"boom_cmd", "boom_task"}) {
    const CommandReply r = call(**d, name, "{}");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(error_text(r.body), std::string("command ") + name + " panicked: kaboom");
  }
  EXPECT_TRUE(call(**d, "log_dir", "{}").ok);
}

// ---- commands answered here ------------------------------------------------------------------

TEST(DispatcherCommands, GetSystemInfoWithNothingLoaded) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  const fs::path models = app.context().models_dir;
  const std::string expected_start = R"({"app_version":"0.19.0","models_dir":")" + models.string() +
                                     R"(","execution_provider":"-","current_model":null,"db_path":null,)";
  CommandReply r = call(**d, "get_system_info", "");
  ASSERT_TRUE(r.ok) << r.body;
  // The raw string uses the delimiter x because its text contains a closing parenthesis followed
  // by a quote, which would end a plain raw string early. The body is compared whole, so the order
  // of the keys counts too.
  EXPECT_EQ(r.body, expected_start + R"x("pdf_engine_ready":false,"edition":"표준판(CPU 전용)",)x"
                                     R"("gpu_build":false,"cpu_only":false})");

  // A folder named like the engine is not the engine; the file is.
  fs::create_directories(models / "libpdfium.so");
  engine::app_state(app.context()).cpu_only_flag = true;
  r = call(**d, "get_system_info", "");
  EXPECT_NE(r.body.find(R"("pdf_engine_ready":false)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("cpu_only":true)"), std::string::npos) << r.body;
  // The folder has to go first, since a file cannot be created under a name that a folder holds.
  // The single byte written next is enough for "true", so the flag reports that the file is there,
  // not that it can be loaded.
  fs::remove(models / "libpdfium.so");
  std::ofstream(models / "libpdfium.so") << "x";
  r = call(**d, "get_system_info", "");
  EXPECT_NE(r.body.find(R"("pdf_engine_ready":true)"), std::string::npos) << r.body;
}

TEST(DispatcherCommands, GetSystemInfoReportsTheLoadedEngine) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  auto loaded = std::make_shared<engine::OnnxEngine>();
  loaded->card.model_id = "yolox_s";
  loaded->provider = "CPU";
  {
    // The engine pointer is replaced under its mutex, and the block releases the lock before the
    // command that reports the engine is sent.
    std::lock_guard lock(engine::app_state(app.context()).engine.mutex);
    engine::app_state(app.context()).engine.engine = loaded;
  }
  const CommandReply r = call(**d, "get_system_info", "");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.body.find(R"("execution_provider":"CPU","current_model":"yolox_s","db_path":null,)"),
            std::string::npos)
      << r.body;
}

TEST(DispatcherCommands, BlurVideoStopSetsTheFlagOfThatJob) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  EXPECT_EQ(call(**d, "blur_video_stop", R"({"id": "never"})").body, "false");
  // The job is registered directly, without running a video, and kept in a local so that its stop
  // flag can be read after the command.
  const jobs::PendingJob job = app.context().features.get<blur::BlurState>().video_jobs.add("v1");
  const jobs::StopFlag& flag = job.stop_flag();
  EXPECT_EQ(call(**d, "blur_video_stop", R"({"id": "v1"})").body, "true");
  EXPECT_TRUE(flag->load());
  // Stopping a job that is already stopped still answers true: the reply says whether the id is
  // known, not whether the flag changed. The last call shows that ids are case-sensitive.
  EXPECT_EQ(call(**d, "blur_video_stop", R"({"id": "v1"})").body, "true");
  EXPECT_EQ(call(**d, "blur_video_stop", R"({"id": "V1"})").body, "false");
}

TEST(DispatcherCommands, ShellCommandsAreWired) {
  TestApp app;
  auto d = Dispatcher::create(command_table(), app.context());
  ASSERT_TRUE(d);
  const std::string home_storage = (app.context().paths.home().value() / "Velmora").string();
  // A null path selects the default folder, Velmora under the home folder. The reply is kept,
  // because the next two calls must give exactly the same text.
  CommandReply r = call(**d, "set_storage_dir", R"({"path": null})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"path":")" + home_storage + R"(","isDefault":true,"cloud":false})");
  EXPECT_EQ(call(**d, "set_storage_dir", "{}").body, r.body) << "null and absent are the same";
  EXPECT_EQ(call(**d, "storage_info", "").body, r.body);
  EXPECT_EQ(call(**d, "photo_default_out", "").body, "\"" + home_storage + "/사진_최적화\"");
  EXPECT_EQ(error_text(call(**d, "open_path", R"({"path": ""})").body), "경로가 없습니다: ");
  EXPECT_EQ(error_text(call(**d, "open_url", R"({"url": "http://x"})").body), "열 수 없는 주소예요");
  EXPECT_EQ(error_text(call(**d, "read_image_as_data_url", R"({"filePath": "/nonexistent/a.png"})").body),
            "파일 읽기 실패: a.png: 파일이 없어요");
  EXPECT_TRUE(call(**d, "photo_presets", "").ok);
}

}  // namespace
}  // namespace velmora::app
