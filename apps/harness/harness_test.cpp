// velmora-harness as end-to-end tests run it: started with a port of 0 and its own folders, it
// prints its address with the token, serves the embedded page and answers real commands on loopback.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/json.hpp"

extern char** environ;

namespace {

using velmora::json::Json;
constexpr int kDeadlineMs = 60'000;
constexpr std::string_view kUrlPrefix = "VELMORA_HARNESS_URL=";

class HarnessProcess {
 public:
  // `env` is the program's environment (ours when empty), as "NAME=value".
  explicit HarnessProcess(const velmora::testing::TempDir& dir, std::vector<std::string> env = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {VELMORA_HARNESS_PROGRAM,        "--port", "0", "--data-dir",
                                     (dir / "data").string(),        "--home", (dir / "home").string(),
                                     "--models", (dir / "models").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~HarnessProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The first line the program prints, or empty after the deadline.
  std::string first_line() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, kDeadlineMs) <= 0) break;
      char buf[256];
      const auto n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  // Sends SIGTERM and gives the exit status, or nothing when the program has not ended within
  // `grace` (it is then killed).
  std::optional<int> terminate_within(std::chrono::milliseconds grace) {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return std::nullopt;
  }

  // Stops the program and gives its exit status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The loopback address the program printed: its port, the page's path with the token, the token.
struct Address {
  int port = 0;
  std::string page;
  std::string token;
};

std::optional<Address> read_address(const std::string& line) {
  const std::string origin = std::string(kUrlPrefix) + "http://127.0.0.1:";
  if (line.substr(0, origin.size()) != origin) return std::nullopt;
  const auto slash = line.find('/', origin.size());
  const auto token = line.find("token=");
  if (slash == std::string::npos || token == std::string::npos) return std::nullopt;
  return Address{std::stoi(line.substr(origin.size(), slash - origin.size())), line.substr(slash), line.substr(token + 6)};
}

TEST(HarnessProgram, PrintsItsAddressAndServesThePageAndCommands) {
  velmora::testing::TempDir dir;
  HarnessProcess harness(dir);
  const auto address = read_address(harness.first_line());
  ASSERT_TRUE(address) << "no address printed";
  const std::string& token = address->token;
  ASSERT_EQ(token.size(), 32u);

  httplib::Client client(std::string("127.0.0.1"), address->port);
  const auto refused = client.Get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  const auto page = client.Get(address->page.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);

  const httplib::Headers auth = {{"X-Velmora-Token", token}};
  const auto storage = client.Post("/ipc/storage_info", auth, "{}", "application/json");
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->status, 200) << storage->body;
  const Json info = Json::parse(storage->body);
  EXPECT_EQ(info["path"], (dir / "home" / "Velmora").string());
  EXPECT_EQ(info["isDefault"], true);

  const auto unknown = client.Post("/ipc/no_such_command", auth, "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(Json::parse(unknown->body), "Command no_such_command not found");

  const int status = harness.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A command that is busy reading what the page named does not keep the program from ending.
TEST(HarnessProgram, EndsWithinFiveSecondsOfSigtermWhateverACommandIsDoing) {
  velmora::testing::TempDir dir;
  HarnessProcess harness(dir);
  const auto address = read_address(harness.first_line());
  ASSERT_TRUE(address) << "no address printed";
  const httplib::Headers auth = {{"X-Velmora-Token", address->token}};
  httplib::Client client(std::string("127.0.0.1"), address->port);
  const Json db = {{"dbPath", (dir / "h.db").string()}};
  const auto opened = client.Post("/ipc/init_db", auth, db.dump(), "application/json");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;

  const auto fifo = dir / "장부.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread import([&] {
    httplib::Client slow(std::string("127.0.0.1"), address->port);
    slow.set_read_timeout(std::chrono::seconds(30));
    const Json args = {{"filePath", fifo.string()}};
    (void)slow.Post("/ipc/ledger_import_xlsx", auth, args.dump(), "application/json");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto status = harness.terminate_within(std::chrono::seconds(5));
  import.join();
  ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A user's session, not a build machine's: the inference runtime keeps its telemetry off by itself
// on machines that name a CI, so none of that is passed on. Running a model leaves the home folder
// as it was: no device id, no event cache, nothing of the runtime's own.
TEST(HarnessProgram, LeavesNothingInTheHomeFolderWhenAModelRuns) {
  velmora::testing::TempDir dir;
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home);
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (const char* tmp = std::getenv("TMPDIR")) env.push_back(std::string("TMPDIR=") + tmp);
  HarnessProcess harness(dir, env);
  const auto address = read_address(harness.first_line());
  ASSERT_TRUE(address) << "no address printed";
  const httplib::Headers auth = {{"X-Velmora-Token", address->token}};
  httplib::Client client(std::string("127.0.0.1"), address->port);
  const Json model = {{"modelPath", std::string(VELMORA_FIXTURES_DIR) + "/models/constant.onnx"}};
  const auto analysed = client.Post("/ipc/analyze_model", auth, model.dump(), "application/json");
  ASSERT_TRUE(analysed);
  EXPECT_EQ(analysed->status, 200) << analysed->body;
  const int status = harness.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    written.push_back(entry.path().lexically_relative(home).string());
  }
  EXPECT_EQ(written, std::vector<std::string>{});
}

}  // namespace
