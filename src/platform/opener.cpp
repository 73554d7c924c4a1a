#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "util/files.hpp"

extern char** environ;

namespace velmora::platform {

namespace {

// Why an opener that started did not open: its exit code or the signal that ended it.
std::string failure_text(const std::string& program, int status) {
  const std::string name = std::filesystem::path(program).filename().string();
  if (WIFSIGNALED(status)) return fmt::format("{}이(가) 신호 {}로 끝났어요", name, WTERMSIG(status));
  return fmt::format("{}이(가) 열지 못했어요 (종료 코드 {})", name, WEXITSTATUS(status));
}

}  // namespace

SpawnOpener::SpawnOpener(std::string program, std::function<void(int)> exited, std::chrono::milliseconds wait)
    : program_(std::move(program)), exited_(std::move(exited)), wait_(wait) {}

Result<void> SpawnOpener::open(std::string_view target) {
  std::string program = program_;
  std::string argument(target);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0) return fail(files::errno_text(err));
  // The child is reaped on a thread of its own. An opener that hands the target on ends at once,
  // so its status is awaited for a short while: a failure there is the user's only sign that
  // nothing opened. One still running after that is taken as opened.
  auto status = std::make_shared<std::promise<int>>();
  std::future<int> ended = status->get_future();
  try {
    std::thread([pid, status, exited = exited_]() noexcept {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      status->set_value(st);
      if (exited) {
        try {
          exited(st);
        } catch (...) {
        }
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the program ends; it was still started.
    return ok();
  }
  if (ended.wait_for(wait_) != std::future_status::ready) return ok();
  const int st = ended.get();
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return ok();
  return fail(failure_text(program_, st));
}

}  // namespace velmora::platform
