#pragma once
// Child processes started by path with an argv array through posix_spawn, never a shell. Each
// standard stream is a pipe to us or /dev/null; every pipe end we keep is close-on-exec, so no child
// inherits another child's pipes. SIGPIPE is ignored once a child has been started: writing to a
// child that has gone away is an error of the write, not the end of the program; children start
// with SIGPIPE at its default and no signal blocked.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "util/result.hpp"

namespace velmora::platform {

enum class Stream { kNull, kPipe };

struct SpawnStreams {
  Stream in = Stream::kNull;
  Stream out = Stream::kNull;
  Stream err = Stream::kNull;
  // A descriptor of ours the child gets as its descriptor kInheritedFd (-1: none), so it writes a
  // file we made instead of opening one by a name that could be swapped ("/dev/fd/3").
  int inherit = -1;
};

inline constexpr int kInheritedFd = 3;

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kTerminateGrace{2000};

  // Starts `program` (a path, not looked up on PATH) with `args` after argv[0]. The error text is
  // the system's description of why it could not start.
  static Result<ChildProcess> spawn(const std::filesystem::path& program, std::span<const std::string> args,
                                    SpawnStreams streams);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is terminated and reaped; our pipe ends are closed.
  ~ChildProcess();

  bool has_stdin() const { return in_ >= 0; }
  bool has_stdout() const { return out_ >= 0; }

  // Writes all of `bytes` to the child's standard input (short and interrupted writes retried).
  Result<void> write_all(std::string_view bytes);
  // End of stream for the child's standard input.
  void close_stdin();
  // Reads the child's standard output until `buffer` is full or the stream ends; the count read.
  // Interrupted reads are retried; any other error is the system's text.
  Result<std::size_t> read_full(std::span<char> buffer);
  // The rest of the child's standard output.
  Result<std::string> read_stdout_to_end();
  // Hands the standard-error pipe over to the caller (-1 when it is not piped).
  int release_stderr();
  // Hands the standard-output pipe over to the caller (-1 when it is not piped), so one thread can
  // read it while another terminates the child.
  int release_stdout();

  // SIGTERM, then SIGKILL when the child has not ended within `grace`; the child is reaped.
  // Nothing is signalled once the child has been reaped.
  void terminate(std::chrono::milliseconds grace = kTerminateGrace);
  // Waits for the child: its exit code, or 128 + the signal that ended it. Safe to call again.
  Result<int> wait();

  pid_t pid() const { return pid_; }

 private:
  ChildProcess() = default;
  void close_all() noexcept;
  // True once reaped; with `block` false only looks.
  bool reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Reads a child's standard error to its end on a thread of its own, so a chatty child never blocks
// on a full pipe while we write to it or read its output. Keeps at most the last kKeep bytes,
// cut at a line start.
class StderrDrain {
 public:
  static constexpr std::size_t kKeep = 256 * 1024;

  // Takes the child's standard-error pipe; without one the text is empty.
  explicit StderrDrain(ChildProcess& child);
  StderrDrain(const StderrDrain&) = delete;
  StderrDrain& operator=(const StderrDrain&) = delete;
  ~StderrDrain();

  // Waits for the end of the stream and gives what was read (raw bytes).
  std::string finish();

 private:
  void run() noexcept;

  int fd_ = -1;
  std::string text_;
  bool cut_ = false;
  std::thread thread_;
};

// The child's standard error read to its end, as text; bytes that are not valid UTF-8 give "".
std::string read_ffmpeg_stderr(StderrDrain& drain);

}  // namespace velmora::platform
