// A job survives its process being killed: the job file is whole at every moment, and a resume
// processes exactly the items the file does not record as done.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"
#include "batch/rewrite_versions.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

extern char** environ;

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A started program with its standard output on a pipe; killed and reaped when dropped.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  bool started() const { return pid_ > 0; }

  // The next line of output (without its end); nullopt at the end of the output.
  std::optional<std::string> line() {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string l = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return l;
      }
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Every line still to come, the program having ended.
  std::vector<std::string> rest() {
    std::vector<std::string> lines;
    while (auto l = line()) lines.push_back(*l);
    return lines;
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(BatchCrash, AKilledJobResumesWithExactlyTheItemsNotDone) {
  testing::TestApp app;
  const fs::path folder = app.dir() / "data" / "batch";
  const fs::path pictures = app.dir() / "pictures";
  const fs::path file = job_file_path(folder, "crash-job");
  Child child({VELMORA_BATCH_CRASH_JOB, folder.string(), pictures.string()});
  ASSERT_TRUE(child.started());

  // Watch the file change until two chunks are recorded (the model holds item 20 of the third).
  std::set<std::uint64_t> seen_done;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (std::uint64_t done = 0; done < 16;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never recorded 16 items";
    auto text = files::read_all(file);
    if (!text) continue;  // not written yet
    auto job = read_job_file(*text);
    ASSERT_TRUE(job) << "a version that does not parse: " << job.error();
    done = done_count(*job);
    seen_done.insert(done);
  }
  child.kill();
  EXPECT_EQ(seen_done.count(24), 0u) << "the held chunk was never recorded";
  std::vector<std::uint64_t> first_run;
  for (const std::string& l : child.rest()) first_run.push_back(std::stoull(l.substr(5)));

  const json::Json pending = app.value("batch_pending", json::Json::object());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].at("done"), 16);
  EXPECT_EQ(pending[0].at("total"), 40);

  testing::RunnerRig rig;
  jobs::JobRegistry registry;
  StartContext ctx{registry, Result<fs::path>(folder), false, rig.sink, rig.pdf_env("/nonexistent"), rig.clock, rig.store};
  auto resumed = resume_batch_job(ctx, std::shared_ptr<const engine::ModelRunner>(rig.model), "crash-job");
  ASSERT_TRUE(resumed) << resumed.error();
  resumed->work();
  std::vector<std::uint64_t> second_run;
  for (const testing::Heard& h : testing::heard(rig.sink)) {
    if (h.event == kItemEvent) second_run.push_back(h.payload.at("index").get<std::uint64_t>());
  }
  std::vector<std::uint64_t> expected_second;
  for (std::uint64_t i = 16; i < 40; ++i) expected_second.push_back(i);
  EXPECT_EQ(second_run, expected_second);
  std::multiset<std::uint64_t> all(first_run.begin(), first_run.end());
  all.insert(second_run.begin(), second_run.end());
  for (std::uint64_t i = 0; i < 40; ++i) EXPECT_EQ(all.count(i), 1u) << "item " << i;
  EXPECT_FALSE(fs::exists(file));
}

TEST(BatchCrash, AJobFileKilledWhileRewrittenIsAlwaysOneWholeVersion) {
  testing::TempDir dir;
  const fs::path folder = dir / "batch";
  const fs::path file = job_file_path(folder, "rewrite-job");
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> lines_before_kill(1, 12);
  std::uint64_t next_version = 1;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child child({VELMORA_BATCH_REWRITE_LOOP, folder.string(), std::to_string(next_version)});
    ASSERT_TRUE(child.started());
    std::uint64_t last_printed = next_version - 1;
    for (int k = lines_before_kill(random); k > 0; --k) {
      auto l = child.line();
      ASSERT_TRUE(l) << "the loop ended";
      last_printed = std::stoull(*l);
    }
    child.kill();
    for (const std::string& l : child.rest()) last_printed = std::stoull(l);

    auto text = files::read_all(file);
    ASSERT_TRUE(text) << text.error();
    auto job = read_job_file(*text);
    ASSERT_TRUE(job) << "not whole: " << job.error();
    // The file is the last version announced or the one after it, renamed just before the kill.
    EXPECT_GE(job->failed, last_printed);
    EXPECT_LE(job->failed, last_printed + 1);
    EXPECT_EQ(*text, job_file_text(testing::rewrite_version(job->failed)));
    next_version = last_printed + 2;
  }
}

}  // namespace
}  // namespace velmora::batch
