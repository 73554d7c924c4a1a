// velmora-harness as end-to-end tests run it: started with a port of 0 and its own folders, it
// prints its address with the token, serves the embedded page and answers real commands on loopback.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <string>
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
  explicit HarnessProcess(const velmora::testing::TempDir& dir) {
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
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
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

TEST(HarnessProgram, PrintsItsAddressAndServesThePageAndCommands) {
  velmora::testing::TempDir dir;
  HarnessProcess harness(dir);
  const std::string line = harness.first_line();
  ASSERT_EQ(line.substr(0, kUrlPrefix.size()), kUrlPrefix) << line;
  const std::string url = line.substr(kUrlPrefix.size());
  const std::string origin = "http://127.0.0.1:";
  ASSERT_EQ(url.substr(0, origin.size()), origin) << url;
  const auto slash = url.find('/', origin.size());
  const int port = std::stoi(url.substr(origin.size(), slash - origin.size()));
  const std::string token = url.substr(url.find("token=") + 6);
  ASSERT_EQ(token.size(), 32u);

  httplib::Client client(std::string("127.0.0.1"), port);
  const auto refused = client.Get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  const auto page = client.Get(url.substr(slash).c_str());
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

}  // namespace
