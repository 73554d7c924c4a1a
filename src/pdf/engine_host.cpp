#include "pdf/engine_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pdf/protocol.hpp"

extern char** environ;

namespace velmora::pdf::detail {

namespace proto = velmora::pdf::protocol;
namespace fs = std::filesystem;

namespace {

// Wall time one request may take before the host is ended; the host's own CPU limit is 60 s.
constexpr int kRequestTimeoutMs = 120'000;
// A host that died having used at least half of its 2 GiB address space ran out of memory.
constexpr long kOutOfMemoryRssKib = 1024L * 1024;

}  // namespace

fs::path default_host_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / "velmora-pdf";
    if (fs::is_regular_file(beside, ec)) return beside;
  }
#ifdef VELMORA_PDF_HOST_BUILD_PATH
  return VELMORA_PDF_HOST_BUILD_PATH;
#else
  return "velmora-pdf";
#endif
}

EngineHost::~EngineHost() { stop(); }

Result<void> EngineHost::start() {
  if (running()) return ok();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(std::strerror(errno));
  const int pixels = ::memfd_create("velmora-pdf-pixels", MFD_CLOEXEC);
  if (pixels < 0) {
    const int err = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    return fail(std::strerror(err));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies the host keeps.
  posix_spawn_file_actions_adddup2(&actions, pair[1], proto::kHostSocketFd);
  posix_spawn_file_actions_adddup2(&actions, pixels, proto::kHostPixelsFd);
  // Nothing else of the program's (sockets, files) goes with it into the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, proto::kHostPixelsFd + 1);
  const std::string program = program_.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (err != 0) {
    ::close(pair[0]);
    ::close(pixels);
    return fail(program + ": " + std::strerror(err));
  }
  pid_ = pid;
  socket_fd_ = pair[0];
  pixels_fd_ = pixels;
  ++generation_;
  return ok();
}

std::string EngineHost::reap(bool timed_out) {
  // A host that answered nonsense or nothing in time may still run; one that died keeps its
  // status (a signal to a dead process changes nothing), so the reason below stays true.
  ::kill(pid_, SIGKILL);
  ::close(socket_fd_);
  socket_fd_ = -1;
  int status = 0;
  rusage usage{};
  pid_t done = -1;
  do {
    done = ::wait4(pid_, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  pid_ = -1;
  if (pixels_map_ != nullptr) ::munmap(pixels_map_, pixels_map_size_);
  pixels_map_ = nullptr;
  pixels_map_size_ = 0;
  ::close(pixels_fd_);
  pixels_fd_ = -1;
  if (timed_out) return std::string(kHostOutOfTime);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return std::string(kHostOutOfTime);
  if (usage.ru_maxrss >= kOutOfMemoryRssKib) return std::string(kHostOutOfMemory);
  return std::string(kHostCrashed);
}

Result<std::string_view> EngineHost::call(std::string_view request) {
  if (!running()) return fail(std::string(kHostRestarted));
  if (!proto::write_frame(socket_fd_, request)) return fail(reap(false));
  auto read = proto::read_frame(socket_fd_, kRequestTimeoutMs, reply_);
  if (!read) return fail(reap(read.error() == proto::ReadFailure::kTimedOut));
  return std::string_view(reply_);
}

std::uint8_t* EngineHost::pixels(std::uint64_t bytes) {
  if (pixels_fd_ < 0) return nullptr;
  if (bytes > pixels_map_size_) {
    if (pixels_map_ != nullptr) ::munmap(pixels_map_, pixels_map_size_);
    pixels_map_ = nullptr;
    pixels_map_size_ = 0;
    struct stat st {};
    if (::fstat(pixels_fd_, &st) != 0) return nullptr;
    if (static_cast<std::uint64_t>(st.st_size) < bytes && ::ftruncate(pixels_fd_, static_cast<off_t>(bytes)) != 0) {
      return nullptr;
    }
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixels_fd_, 0);
    if (mapped == MAP_FAILED) return nullptr;
    pixels_map_ = mapped;
    pixels_map_size_ = bytes;
  }
  return static_cast<std::uint8_t*>(pixels_map_);
}

void EngineHost::stop() {
  if (!running()) return;
  // The host holds nothing worth keeping, and may be busy in the engine: it is killed, not awaited.
  ::kill(pid_, SIGKILL);
  reap(false);
}

}  // namespace velmora::pdf::detail
