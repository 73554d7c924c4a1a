/*
 * Starts a child program with chosen standard streams, talks to it over pipes and makes sure it is
 * reaped. spawn collects descriptor actions, starts the child and moves our pipe ends into a
 * ChildProcess, which from then on owns them and the pid. wait, terminate and the destructor go
 * through reap, which records the exit status once. StderrDrain takes over the stderr pipe and
 * empties it on its own thread, so a talkative child does not block on a full pipe while its
 * output is being read.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "util/files.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"

extern char** environ;

namespace velmora::platform {

namespace {

constexpr auto kReapPoll = std::chrono::milliseconds(10);

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  // Resetting to -1 makes a second close harmless, so the close methods and destructors may
  // overlap.
  fd = -1;
}

// Our end and the child's end of one standard stream.
struct StreamEnds {
  // -1 means no descriptor. Whatever is still held when spawn returns is closed by the destructor,
  // on failure as well as on success.
  int ours = -1;
  int theirs = -1;
  ~StreamEnds() {
    close_fd(ours);
    close_fd(theirs);
  }
};

// A pipe for the child's stream `target`, or /dev/null in its place.
Result<void> plan_stream(posix_spawn_file_actions_t& actions, Stream kind, int target, StreamEnds& ends) {
  const bool child_reads = target == STDIN_FILENO;
  if (kind == Stream::kNull) {
    const int err = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    if (err != 0) return fail(files::errno_text(err));
    return {};
  }
  int fds[2];
  // Close-on-exec keeps both ends out of other children; a stray copy of a write end would stop
  // its reader from seeing the end of the stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(files::errno_text(errno));
  ends.ours = child_reads ? fds[1] : fds[0];
  ends.theirs = child_reads ? fds[0] : fds[1];
  // dup2 in the child clears close-on-exec on the standard descriptor only.
  const int err = posix_spawn_file_actions_adddup2(&actions, ends.theirs, target);
  if (err != 0) return fail(files::errno_text(err));
  return {};
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program, std::span<const std::string> args,
                                         SpawnStreams streams) {
  // Applies to the whole process: writing to a child that has closed its stdin then fails with
  // EPIPE in write_all instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  if (const int err = posix_spawn_file_actions_init(&actions); err != 0) return fail(files::errno_text(err));
  StreamEnds in, out, err_ends;
  Result<void> planned = plan_stream(actions, streams.in, STDIN_FILENO, in);
  if (planned) planned = plan_stream(actions, streams.out, STDOUT_FILENO, out);
  if (planned) planned = plan_stream(actions, streams.err, STDERR_FILENO, err_ends);
  // Our copy of the descriptor the child inherits sits above its number, so the child's dup2
  // always makes a new descriptor without close-on-exec.
  StreamEnds inherited;
  if (planned && streams.inherit >= 0) {
    inherited.theirs = ::fcntl(streams.inherit, F_DUPFD_CLOEXEC, kInheritedFd + 1);
    if (inherited.theirs < 0) {
      planned = fail(files::errno_text(errno));
    } else if (const int e = posix_spawn_file_actions_adddup2(&actions, inherited.theirs, kInheritedFd); e != 0) {
      planned = fail(files::errno_text(e));
    }
  }
  // Descriptors some library opened without close-on-exec stay out of the child as well.
  if (planned) {
    // File actions run in the order they were added, so this one must follow the dup2 calls: it
    // closes their source descriptors too, and spares the inherited one when there is one.
    const int first_closed = streams.inherit >= 0 ? kInheritedFd + 1 : STDERR_FILENO + 1;
    if (const int e = posix_spawn_file_actions_addclosefrom_np(&actions, first_closed); e != 0) {
      planned = fail(files::errno_text(e));
    }
  }
  if (!planned) {
    posix_spawn_file_actions_destroy(&actions);
    return std::move(planned).take_error();
  }
  const std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // The array only borrows the characters of path and args, which must outlive the posix_spawn
  // call.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child starts with default signal handling and nothing blocked, whatever we ignore or block.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the SIGPIPE setting made above would otherwise
  // pass to the child.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail(files::errno_text(spawned));

  ChildProcess child;
  child.pid_ = pid;
  // Only our ends are taken out. The child's ends close when spawn returns, which lets reads from
  // the child end once it and any heirs have closed theirs.
  child.in_ = std::exchange(in.ours, -1);
  child.out_ = std::exchange(out.ours, -1);
  child.err_ = std::exchange(err_ends.ours, -1);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(other.status_),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child still held here is ended first, since its pid would be lost once overwritten.
    if (pid_ > 0 && !reaped_) terminate();
    close_all();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = other.status_;
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // Closing the pipes first gives a child that reads stdin its end of input before terminate
  // signals it.
  close_all();
  if (pid_ > 0 && !reaped_) terminate();
}

void ChildProcess::close_all() noexcept {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

Result<void> ChildProcess::write_all(std::string_view bytes) {
  if (in_ < 0) return fail(files::errno_text(EBADF));
  while (!bytes.empty()) {
    // A pipe may accept only part of the bytes, so the loop goes on with the rest. It blocks while
    // the pipe is full, so a child waiting for its own output to be read can stall both sides.
    const ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void ChildProcess::close_stdin() { close_fd(in_); }

// Fills the whole buffer unless the stream ends, so a count below the buffer's size means end of
// stream, and 0 means nothing was left.
Result<std::size_t> ChildProcess::read_full(std::span<char> buffer) {
  if (out_ < 0) return fail(files::errno_text(EBADF));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(out_, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::errno_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<std::string> ChildProcess::read_stdout_to_end() {
  std::string all;
  char chunk[16384];
  for (;;) {
    auto n = read_full(chunk);
    if (!n) return std::move(n).take_error();
    all.append(chunk, *n);
    // 20000 bytes arrive as 16384 and then 3616, which ends the loop. Output of exactly 16384
    // bytes takes one more round that reads 0.
    if (*n < sizeof chunk) return all;
  }
}

// The caller now owns the descriptor and must close it; the destructor no longer will.
int ChildProcess::release_stderr() { return std::exchange(err_, -1); }

int ChildProcess::release_stdout() { return std::exchange(out_, -1); }

// Returns true once there is nothing left to wait for, and false only when a non-blocking check
// finds the child still running. The pid is not waited for again after that, as the system may
// reuse it.
bool ChildProcess::reap(bool block) {
  if (reaped_ || pid_ <= 0) return true;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it; there is nothing left to wait for or signal.
    reaped_ = true;
    status_ = 0;
    return true;
  }
}

// Asks with SIGTERM, polls until the grace time is over, then uses SIGKILL and waits without
// limit. A reap check precedes each signal, so a child already collected is not signalled.
void ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (reap(false)) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (reap(false)) return;
    std::this_thread::sleep_for(kReapPoll);
  }
  if (reap(false)) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

// Blocks until the child ends; one that reads to the end of its input needs close_stdin first.
// Later calls return the recorded status again. Death by signal 9 is reported as 128 + 9 = 137.
Result<int> ChildProcess::wait() {
  if (pid_ <= 0) return fail(files::errno_text(ECHILD));
  reap(true);
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return status_;
}

StderrDrain::StderrDrain(ChildProcess& child) : fd_(child.release_stderr()) {
  if (fd_ >= 0) thread_ = threads::start_thread("stderr-drain", [this] { run(); });
}

StderrDrain::~StderrDrain() {
  // The thread ends only at end of stream or on a read error, so this join waits as long as any
  // process holds the write end open.
  if (thread_.joinable()) thread_.join();
  close_fd(fd_);
}

// text_ and cut_ have no lock: this thread alone touches them until finish has joined it.
void StderrDrain::run() noexcept {
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text_.append(chunk, static_cast<std::size_t>(n));
    // Trimming only past twice kKeep avoids shifting the text at every read. At 2 * kKeep + 100
    // bytes, the oldest kKeep + 100 go and the last kKeep stay.
    if (text_.size() > 2 * kKeep) {
      text_.erase(0, text_.size() - kKeep);
      cut_ = true;
    }
  }
}

std::string StderrDrain::finish() {
  if (thread_.joinable()) thread_.join();
  close_fd(fd_);
  if (cut_) {
    // The front was dropped mid-line (maybe mid-character): start at the next whole line.
    const std::size_t nl = text_.find('\n');
    // Without any newline the remainder is one partial line, and all of it is dropped.
    text_.erase(0, nl == std::string::npos ? text_.size() : nl + 1);
    cut_ = false;
  }
  return std::move(text_);
}

std::string read_ffmpeg_stderr(StderrDrain& drain) {
  std::string text = drain.finish();
  // One invalid sequence discards the whole text, so callers get valid UTF-8 or an empty string.
  if (!text::is_valid_utf8(text)) return {};
  return text;
}

}  // namespace velmora::platform
