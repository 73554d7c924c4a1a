// A job survives its process being killed: the job file is whole at every moment, and a resume
// processes exactly the items the file does not record as done.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"
#include "batch/export.hpp"
#include "db/db.hpp"
#include "support/history_db.hpp"
#include "batch/rewrite_versions.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

extern char** environ;

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

bool next_row(db::Statement& rows) {
  auto row = rows.step();
  return row && *row;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A started program with its standard input and output on pipes; killed and reaped when dropped.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Child() {
    kill();
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }
  bool started() const { return pid_ > 0; }

  // Lets a program that waits on its input go on by one step.
  void go() {
    const char byte = 'g';
    ASSERT_EQ(::write(in_, &byte, 1), 1);
  }
  // The exit code of a program that ended by itself.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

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
  int in_ = -1;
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
  resumed->last();
  std::vector<std::uint64_t> second_run;
  for (const testing::Heard& h : testing::heard(rig.sink)) {
    if (h.event == kItemEvent) second_run.push_back(h.payload.at("index").get<std::uint64_t>());
  }
  // The 16 results of the killed run come back from the results file; only the rest are processed.
  // The first run reported its items as they finished: those of the two recorded chunks, and of the
  // held chunk at most those that finished beside the held item.
  std::ranges::sort(first_run);
  ASSERT_GE(first_run.size(), 16u);
  EXPECT_EQ(std::vector(first_run.begin(), first_run.begin() + 16), range(0, 16));
  for (std::size_t k = 16; k < first_run.size(); ++k) {
    EXPECT_TRUE(first_run[k] >= 16 && first_run[k] < 24 && first_run[k] != 20) << first_run[k];
  }
  EXPECT_EQ(std::vector(second_run.begin(), second_run.begin() + 16), range(0, 16)) << "the results before, in order";
  std::ranges::sort(second_run);
  EXPECT_EQ(second_run, range(0, 40));
  EXPECT_EQ(rig.model->run_count(), 24u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(results_file_path(folder, "crash-job")));
}

// What a killed job left on disk: the items its job file counts, the items with a result line and
// the items stored in the history database.
struct LeftOnDisk {
  std::set<std::size_t> done;
  std::set<std::size_t> recorded;
  std::set<std::size_t> stored;
};

LeftOnDisk left_on_disk(const fs::path& folder, const fs::path& database) {
  LeftOnDisk left;
  auto text = files::read_all(job_file_path(folder, "kill-job"));
  EXPECT_TRUE(text) << text.error();
  if (!text) return left;
  auto job = read_job_file(*text);
  EXPECT_TRUE(job) << job.error();
  if (!job) return left;
  for (std::size_t i = 0; i < job->done.size(); ++i) {
    if (job->done[i]) left.done.insert(i);
  }
  for (const auto& [index, result] : read_results_file(folder, "kill-job", 40).results) left.recorded.insert(index);
  db::HistoryDb db = testing::open_test_db(database);
  auto rows = db.connection().prepare("SELECT batch_item FROM documents");
  while (rows && next_row(*rows)) {
    const std::string key = rows->column_bytes(0);
    EXPECT_TRUE(key.starts_with("kill-job:")) << key;
    EXPECT_TRUE(left.stored.insert(std::stoul(key.substr(9))).second) << "stored twice: " << key;
  }
  return left;
}

// Runs the kill program until it has printed `lines` lines, then kills it where it waits.
void run_and_kill(const std::vector<std::string>& args, std::size_t lines) {
  Child child(args);
  ASSERT_TRUE(child.started());
  for (std::size_t n = 1; n <= lines; ++n) {
    ASSERT_TRUE(child.line()) << "the program ended after " << n - 1 << " lines";
    if (n < lines) child.go();
  }
  child.kill();
}

TEST(BatchCrash, JobsKilledAtRandomMomentsKeepEveryResultOnceAndStoreEveryItemOnce) {
  ::signal(SIGPIPE, SIG_IGN);
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr std::size_t kItems = 40;
  // Per item one model run, a store, its end and the item's event.
  constexpr std::size_t kLinesPerItem = 4;
  std::ostringstream figures;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::TempDir dir;
    const fs::path folder = dir / "batch";
    const fs::path database = dir / "history.db";
    const std::vector<std::string> start = {VELMORA_BATCH_KILL_JOB, folder.string(), (dir / "pictures").string(),
                                            database.string(), "start"};
    std::vector<std::string> resume = start;
    resume.back() = "resume";

    // Killed once while started and once while resumed, each time at a moment drawn from all of them.
    const std::size_t first_kill = std::uniform_int_distribution<std::size_t>(1, kItems * kLinesPerItem)(random);
    run_and_kill(start, first_kill);
    const LeftOnDisk first = left_on_disk(folder, database);
    const std::size_t remaining = kItems - first.done.size();
    const std::size_t second_kill = std::uniform_int_distribution<std::size_t>(1, remaining * kLinesPerItem)(random);
    run_and_kill(resume, second_kill);
    const LeftOnDisk second = left_on_disk(folder, database);
    for (const LeftOnDisk* left : {&first, &second}) {
      // Whatever the job file counts was stored, and whatever was stored has its result on disk.
      EXPECT_TRUE(std::ranges::includes(left->stored, left->done));
      EXPECT_TRUE(std::ranges::includes(left->recorded, left->stored));
    }
    EXPECT_TRUE(std::ranges::includes(second.done, first.done));

    // The page's resume: every result comes as one event; it exports them and they are all stored.
    testing::RunnerRig rig;
    db::HistorySlot history;
    history.db.emplace(testing::open_test_db(database));
    jobs::JobRegistry registry;
    StartContext ctx{registry, Result<fs::path>(folder), true, rig.sink, rig.pdf_env("/nonexistent"), rig.clock,
                     history_store(history)};
    auto resumed = resume_batch_job(ctx, std::shared_ptr<const engine::ModelRunner>(rig.model), "kill-job");
    ASSERT_TRUE(resumed) << resumed.error();
    resumed->work();
    resumed->last();
    std::vector<std::uint64_t> indexes;
    std::vector<records::ProcessResult> shown;
    for (const testing::Heard& h : testing::heard(rig.sink)) {
      if (h.event != kItemEvent) continue;
      indexes.push_back(h.payload.at("index").get<std::uint64_t>());
      auto result = read_process_result(h.payload.at("result"));
      ASSERT_TRUE(result) << result.error();
      shown.push_back(std::move(*result));
    }
    std::ranges::sort(indexes);
    EXPECT_EQ(indexes, range(0, kItems)) << "each item once";
    EXPECT_EQ(rig.model->run_count(), kItems - second.done.size());
    const fs::path jsonl = dir / "out.jsonl";
    const fs::path csv = dir / "out.csv";
    ASSERT_TRUE(export_jsonl(shown, jsonl.string()));
    ASSERT_TRUE(export_csv(shown, csv.string()));
    std::set<std::string> exported;
    for (const std::string& line : lines_of(*files::read_all(jsonl))) {
      exported.insert(json::Json::parse(line).at("file_name").get<std::string>());
    }
    EXPECT_EQ(exported.size(), kItems);
    EXPECT_EQ(lines_of(*files::read_all(csv)).size(), kItems + 1) << "the header and one row per item";
    auto count = history.db->connection().prepare("SELECT COUNT(DISTINCT batch_item), COUNT(*) FROM documents");
    ASSERT_TRUE(count && next_row(*count));
    const auto rows = static_cast<std::size_t>(count->column_int64(1));
    EXPECT_EQ(count->column_int64(0), count->column_int64(1));
    EXPECT_EQ(rows, kItems);
    EXPECT_FALSE(fs::exists(job_file_path(folder, "kill-job")));
    EXPECT_FALSE(fs::exists(results_file_path(folder, "kill-job")));
    figures << fmt::format("round {:2}: kills at {:3}/{} and {:3}/{}; after them done {:2}, {:2} (results {:2}, {:2}; "
                           "stored {:2}, {:2}); rows at the end {}\n",
                           round, first_kill, kItems * kLinesPerItem, second_kill, remaining * kLinesPerItem,
                           first.done.size(), second.done.size(), first.recorded.size(), second.recorded.size(),
                           first.stored.size(), second.stored.size(), rows);
  }
  std::printf("%s", figures.str().c_str());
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
