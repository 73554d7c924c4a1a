// Start-up of the application. The log path can be set once per process, so only one test here
// starts the application successfully.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "image/image.hpp"
#include "photo/photo_state.hpp"
#include "platform/opener.hpp"
#include "support/command_probe.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/threads.hpp"

namespace velmora::app {
namespace {

using testing::write_text;

namespace fs = std::filesystem;
using std::chrono::hours;

// A file that can't be read gives empty text, so a missing log shows up as a failed comparison.
std::string read(const fs::path& p) {
  auto r = files::read_all(p);
  return r ? *r : std::string();
}

// The host replies through a callback; this turns the reply into a return value so that a test can
// read as a sequence of calls.
CommandReply invoke(CommandHost& host, const std::string& name, const std::string& body) {
  testing::PendingReply pending;
  host.invoke(name, body, false, pending.callback());
  return pending.get();
}

// The steps share one running application and one log file, so their order matters: several checks
// look at what was logged after an earlier step.
TEST(StartApplication, SetsUpOnceAndAnswersCommands) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path models = dir / "models";
  // Written before the start, because the test expects the setting to be in force before the first
  // command.
  write_text(data / "settings.json", R"({"cpu_only": true})");
  // Not a real library, yet it is reported as present in the log and in get_system_info: both go
  // by the file, not by loading it.
  write_text(models / "libpdfium.so", "engine");
  testing::CaptureSink sink;
  StartOptions options;
  options.models_dir = models;
  options.app_data_dir = data;
  options.home_dir = dir / "home";
  options.clean_stale_pdf_dirs = false;
  auto app = start_application(options, sink);
  ASSERT_TRUE(app) << app.error();
  CommandHost& host = **app;

  const fs::path log = data / "logs" / "app.log";
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
  // The match covers the whole log, so start-up must write exactly these two lines. The version is
  // spelled out and has to change with the application's. The models path goes in as part of the
  // pattern.
  const std::regex start_lines(stamp + R"( \[INFO\] 앱 시작 v0\.19\.0 \[photo\] \(표준판\(CPU 전용\)\)\n)" +
                               stamp + R"( \[INFO\] 모델 폴더: )" + models.string() +
                               R"( / PDF 엔진: 있음\n)");
  EXPECT_TRUE(std::regex_match(read(log), start_lines)) << read(log);

  command::AppContext& context = (*app)->context();
  EXPECT_TRUE(engine::app_state(context).cpu_only_flag.load()) << "the setting is in force before any command";
  EXPECT_NO_THROW(context.features.get<photo::PhotoState>()) << "the feature states are registered";

  // Command names are case-sensitive. Replies are JSON, so an error text arrives with its own
  // quotes.
  CommandReply r = invoke(host, "Get_system_info", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "\"Command Get_system_info not found\"");
  r = invoke(host, "get_system_info", "{}");
  EXPECT_TRUE(r.ok);
  EXPECT_NE(r.body.find(R"("pdf_engine_ready":true,)"), std::string::npos) << r.body;
  // The closing brace is part of the search, which pins cpu_only as the last key of its object;
  // the comma above likewise pins a key that has others after it.
  EXPECT_NE(r.body.find(R"("cpu_only":true})"), std::string::npos) << r.body;
  EXPECT_EQ(invoke(host, "log_dir", "").body, "\"" + (data / "logs").string() + "\"");

  // Taken before the refused scan and used twice: the scan must leave the log equal to it, and its
  // length marks where the panic entry starts.
  const std::string before = read(log);
  r = invoke(host, "table_scan", R"({"path": "/x.png"})");
  EXPECT_EQ(r.body, "\"AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.\"");
  EXPECT_EQ(read(log), before) << "a scan refused for want of a model logs nothing";

  // A worker that fails writes one PANIC entry and ends alone; the application goes on.
  threads::start_thread("photo run", [] { throw std::runtime_error("사진이 부서짐"); }).join();
  // The thread was joined first, so its entry is complete when the log is read.
  const std::string after = read(log).substr(before.size());
  const std::regex panic(stamp + R"( \[PANIC\] photo run: 사진이 부서짐 \(.*start_test\.cpp:\d+\)\n)");
  EXPECT_TRUE(std::regex_match(after, panic)) << after;
  // An int carries no message, so the entry falls back to a general text instead of the
  // exception's.
  threads::start_thread("silent", [] { throw 42; }).join();
  EXPECT_NE(read(log).find("[PANIC] silent: 알 수 없는 패닉 ("), std::string::npos);
  EXPECT_TRUE(invoke(host, "storage_info", "").ok);

  // Changing the storage folder leaves one INFO line naming the stored value.
  const std::string chosen = (dir / "보관").string();
  ASSERT_TRUE(invoke(host, "set_storage_dir", R"({"path": ")" + chosen + "\"}").ok);
  // A blank path is accepted and returns to the default folder, logged as 기본 rather than as an
  // empty name.
  ASSERT_TRUE(invoke(host, "set_storage_dir", R"({"path": "  "})").ok);
  const std::string tail = read(log).substr(read(log).find("[PANIC] silent"));
  EXPECT_NE(tail.find("[INFO] 저장 폴더: " + chosen + "\n"), std::string::npos) << tail;
  EXPECT_NE(tail.find("[INFO] 저장 폴더: 기본\n"), std::string::npos) << tail;

  // A photo run answers with its folder at once; its events follow and it ends with one INFO line.
  const image::Image photo = *image::Image::filled(40, 30, image::PixelFormat::Rgb8, {9, 99, 199, 255});
  fs::create_directories(dir / "in");
  ASSERT_TRUE(image::save_image(photo.view(), dir / "in" / "a.png"));
  const std::string out = (dir / "결과").string();
  // One preset and one picture make one output, hence the total of 1 in the event and "1장 → 1개" in
  // the log. Group "g" and label "l" together name the output folder "g l", and the PNG comes out
  // as a.jpg.
  const std::string preset =
      R"({"id":"p","group":"g","label":"l","width":20,"height":20,"mode":"crop","maxKb":0,"note":""})";
  r = invoke(host, "photo_run",
             R"({"id":"r1","paths":[")" + (dir / "in").string() + R"("],"presets":[)" + preset +
                 R"(],"options":null,"out":")" + out + "\"}");
  EXPECT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "\"" + out + "\"");
  // The run works on its own thread, so the events must be awaited; the second is the final one
  // here.
  ASSERT_TRUE(sink.wait_for_count(2));
  const auto events = sink.events();
  EXPECT_EQ(events[1].first, "photo-progress");
  EXPECT_NE(events[1].second.find(R"("state":"done","done":1,"total":1,"file":"")"), std::string::npos)
      << events[1].second;
  EXPECT_TRUE(fs::exists(dir / "결과" / "g l" / "a.jpg"));
  // Read without waiting, so the line has to be in the log by the time the final event arrives.
  EXPECT_NE(read(log).find("[INFO] 사진 최적화 done: 1장 → 1개 (0개 실패) " + out + "\n"), std::string::npos);
  // The run leaves the job list once its thread has ended.
  const jobs::JobRegistry& runs = (*app)->context().features.get<photo::PhotoState>().jobs;
  // The final event comes before the job leaves the registry, so the test polls, for 30 seconds at
  // most, before it asks to stop the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (runs.contains("r1") && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Stopping a run that has ended answers the same as stopping an id that never existed.
  EXPECT_EQ(invoke(host, "photo_stop", R"({"id":"r1"})").body, "false");
  EXPECT_EQ(invoke(host, "photo_stop", R"({"id":"r2"})").body, "false");
  // Both lists are empty, and the missing presets are what gets reported.
  r = invoke(host, "photo_run", R"({"id":"r3","paths":[],"presets":[]})");
  EXPECT_EQ(r.body, "\"규격을 하나 이상 골라 주세요\"");
}

TEST(AppSetup, FailsWhenTheDataFolderIsUnknown) {
  testing::CaptureSink sink;
  platform::SpawnOpener opener;
  timeutil::SystemClock clock;
  // Neither folder is known; the data folder is the one reported, with its cause after the prefix.
  command::AppContext context{command::AppPaths(fail("no data home"), fail("no home")), "models", sink, opener, clock, {}};
  const auto r = app_setup(context);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "application data folder: no data home");
  // Asking for an unregistered state throws, which shows that setup gave up before registering the
  // features.
  EXPECT_THROW(context.features.get<photo::PhotoState>(), std::logic_error) << "nothing registered";
}

TEST(RotateLog, MovesOnlyALogOverOneMebibyte) {
  struct Case {
    const char* name;
    std::optional<std::size_t> size;
    bool moved;
  };
  // The limit itself still fits: 1048576 bytes stay, 1048577 are moved.
  const Case cases[] = {
      {"no log", std::nullopt, false},
      {"exactly 1 MiB", 1048576, false},
      {"one byte more", 1048577, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // An older log is there in every case, so a move has to replace it and a log left alone must
    // not disturb it.
    write_text(dir / "app.old.log", "older");
    if (c.size) write_text(dir / "app.log", std::string(*c.size, 'x'));
    rotate_log(dir.path());
    if (c.moved) {
      EXPECT_FALSE(fs::exists(dir / "app.log"));
      EXPECT_EQ(fs::file_size(dir / "app.old.log"), *c.size) << "the older log is replaced";
    } else {
      EXPECT_EQ(read(dir / "app.old.log"), "older");
      EXPECT_EQ(fs::exists(dir / "app.log"), c.size.has_value());
    }
  }
}

// Sets access and modification time, splitting nanoseconds since 1970 into seconds and remainder:
// 1500000000 becomes 1 s and 500000000 ns. A link is stamped itself, not its target; otherwise the
// link case would look new and prove nothing about links. A failed assertion here returns from
// this helper alone, and the calling test goes on.
void set_mtime(const fs::path& p, timeutil::SystemTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(CleanupStalePdfDirs, RemovesOnlyOldPdfWorkFolders) {
  testing::TempDir dir;
  // Taken once and passed to the cleanup, so that the folder of exactly 24 hours doesn't age while
  // the test runs.
  const auto now = std::chrono::system_clock::now();
  const fs::path target = dir / "elsewhere";
  write_text(target / "keep.txt", "keep");
  struct Case {
    std::string name;
    enum { kFolder, kFile, kLink } kind;
    timeutil::SystemTime written;
    bool removed;
  };
  // A folder goes when it is a real directory, its name starts with exactly "velmora-pdf-" and it
  // is more than 24 hours old. Each case that stays breaks one of these conditions.
  const Case cases[] = {
      {"velmora-pdf-6f1c2a8e-0d4b-4b8e-9a57-2f0c3e1d5b7a", Case::kFolder, now - hours(25), true},
      {"velmora-pdf-young", Case::kFolder, now - hours(23), false},
      {"velmora-pdf-exactly-a-day", Case::kFolder, now - hours(24), false},
      {"velmora-pdf-a-file", Case::kFile, now - hours(72), false},
      {"Velmora-pdf-capital", Case::kFolder, now - hours(72), false},
      {"velmora-pdf-future", Case::kFolder, now + hours(1), false},
      {"velmora-pdf-link", Case::kLink, now - hours(72), false},
      {"other-folder", Case::kFolder, now - hours(72), false},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    if (c.kind == Case::kFolder) write_text(p / "page-1.png", "png");
    if (c.kind == Case::kFile) write_text(p, "file");
    if (c.kind == Case::kLink) fs::create_directory_symlink(target, p);
    // Must come after the content is written, since creating a file in a folder renews the
    // folder's time.
    set_mtime(p, c.written);
  }
  cleanup_stale_pdf_dirs(dir.path(), now);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looks at the entry itself, so the link counts as present whatever its target is.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed);
  }
  EXPECT_EQ(read(target / "keep.txt"), "keep") << "a link is never followed";
  cleanup_stale_pdf_dirs(dir / "missing", now);  // an unreadable folder is no error
}

// What killed runs left goes at the next start, and only that: a pending file some writer still
// holds stays however old, and a job folder of a dead run keeps what the run did not write.
TEST(AppSetup, RemovesWhatKilledRunsLeftAndNothingElse) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  // The storage folder used when the settings name no other; no settings file is written in this
  // test.
  const fs::path storage = dir / "home" / "Velmora";
  const fs::path dead_job = storage / "AI_데이터" / "회의_20250301-142530 (만드는 중)";
  const fs::path kept_job = storage / "AI_데이터" / "예산_20250301-142531 (만드는 중)";
  const auto now = std::chrono::system_clock::now();
  struct Case {
    fs::path path;
    bool old;
    bool removed;
  };
  // Age matters in phone-inbox, where the fresh file stays. A hidden temporary video goes even
  // when fresh, unless a writer holds it. In the unfinished job folders the run's own output goes
  // at any age, while a file such as 메모.txt stays and keeps its folder.
  const Case cases[] = {
      {data / "phone-inbox" / "0f2e.jpg", true, true},
      {data / "phone-inbox" / "0f2e.ocr.png", true, true},
      {data / "phone-inbox" / "just-staged.pdf", false, false},
      {data / "batch" / ".5a1c.vlm-tmp", true, true},
      {data / "batch" / "job-1.json", true, false},
      {storage / "준비" / "회의" / "표" / ".77e0.vlm-tmp", true, true},
      {storage / "모자이크" / ".9b3d.vlm-tmp.mp4", false, true},
      {storage / "모자이크" / ".4c2a.vlm-tmp.mp4", true, false},  // held below
      {storage / "모자이크" / "clip_모자이크.mp4", true, false},
      {storage / "모자이크" / "clip.vlm-tmp.mp4", true, false},  // not hidden: not one of ours
      {dead_job / "md" / "a.hwp.md", false, true},
      {dead_job / "json" / "a.hwp.json", false, true},
      {dead_job / "표" / "a.hwp.xlsx", false, true},
      {dead_job / ".0d1e.vlm-tmp.jsonl", false, true},
      {kept_job / "md" / "a.hwp.md", false, true},
      {kept_job / "메모.txt", false, false},
  };
  for (const Case& c : cases) {
    write_text(c.path, "x");
    // Set after writing, which would renew the time. Two minutes must count as old enough for the
    // files marked as removed.
    if (c.old) set_mtime(c.path, now - std::chrono::minutes(2));
  }
  // A writer of another process, alive: its file is held.
  const files::Fd writer(::open((storage / "모자이크" / ".4c2a.vlm-tmp.mp4").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  testing::CaptureSink sink;
  platform::SpawnOpener opener;
  timeutil::SystemClock clock;
  command::AppContext context{command::AppPaths(data, dir / "home"), "models", sink, opener, clock, {}};
  ASSERT_TRUE(app_setup(context));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  // Nothing foreign was in this job folder, so the folder goes too; in the other one just the
  // emptied subfolder does.
  EXPECT_FALSE(fs::exists(dead_job));
  EXPECT_FALSE(fs::exists(kept_job / "md"));
}

}  // namespace
}  // namespace velmora::app
