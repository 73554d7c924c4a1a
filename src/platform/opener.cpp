#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "util/files.hpp"

extern char** environ;

namespace velmora::platform {

SpawnOpener::SpawnOpener(std::string program, std::function<void(int)> exited)
    : program_(std::move(program)), exited_(std::move(exited)) {}

Result<void> SpawnOpener::open(std::string_view target) {
  std::string program = program_;
  std::string argument(target);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0) return fail(files::errno_text(err));
  // Nobody waits for the opened program; this thread only keeps it from lingering as a zombie.
  try {
    std::thread([pid, exited = exited_]() noexcept {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (exited) {
        try {
          exited(status);
        } catch (...) {
        }
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the program ends; it was still opened.
  }
  return ok();
}

}  // namespace velmora::platform
