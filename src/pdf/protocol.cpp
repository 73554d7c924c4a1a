/*
 * Length-prefixed values are packed into and unpacked from a frame's body here, and whole frames
 * are moved over a socket. Numbers travel in the machine's own byte order, so both ends must share
 * it. Writing sends the length and then the body; reading takes them in that order under a single
 * deadline.
 */
#include "pdf/protocol.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::pdf::protocol {

Writer& Writer::text(std::string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  return raw(v.data(), v.size());
}

Writer& Writer::units(std::u16string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  return raw(v.data(), v.size() * sizeof(char16_t));
}

std::string Reader::text() {
  const std::uint32_t n = u32();
  // The claimed length is checked against the bytes left before allocating, so a false one yields
  // an empty string and a failed reader, not a huge buffer.
  std::string v(ok_ && n <= bytes_.size() - pos_ ? n : 0, '\0');
  if (v.size() != n) ok_ = false;
  if (ok_ && n > 0) take(v.data(), n);
  return v;
}

std::u16string Reader::units() {
  const std::uint32_t n = u32();
  // Counts units, not bytes: with 7 bytes left, 7 / 2 = 3, so a claim of 4 units fails.
  const bool fits = ok_ && n <= (bytes_.size() - pos_) / sizeof(char16_t);
  std::u16string v(fits ? n : 0, u'\0');
  if (!fits) ok_ = false;
  if (ok_ && n > 0) take(v.data(), n * sizeof(char16_t));
  return v;
}

namespace {

Result<void> write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
    // process.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return ok();
}

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes before the deadline (none when timeout_ms < 0).
Result<void, ReadFailure> read_exact(int fd, char* p, std::size_t n, int timeout_ms,
                                     Clock::time_point deadline) {
  while (n > 0) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Less than a millisecond left truncates to 0 and counts as timed out.
      if (left.count() <= 0) return ReadFailure::kTimedOut;
      wait = static_cast<int>(left.count());
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadFailure::kBroken;
    }
    if (ready == 0) return ReadFailure::kTimedOut;
    const ssize_t r = ::read(fd, p, n);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadFailure::kBroken;
    }
    // End of stream, even in the middle of a frame.
    if (r == 0) return ReadFailure::kClosed;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return {};
}

}  // namespace

Result<void> write_frame(int fd, std::string_view body) {
  if (body.size() > kMaxFrameBytes) return fail("frame too large");
  const auto n = static_cast<std::uint32_t>(body.size());
  char head[sizeof n];
  std::memcpy(head, &n, sizeof n);
  if (auto r = write_all(fd, head, sizeof head); !r) return r;
  return write_all(fd, body.data(), body.size());
}

Result<void, ReadFailure> read_frame(int fd, int timeout_ms, std::string& body) {
  // Header and body share this deadline: with 5000 ms, a header taking 1200 leaves 3800 for the
  // body.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::uint32_t n = 0;
  char head[sizeof n];
  if (auto r = read_exact(fd, head, sizeof head, timeout_ms, deadline); !r) return r.error();
  std::memcpy(&n, head, sizeof n);
  // Checked before resizing; the refused body stays unread in the socket, so the next read would
  // not begin at a frame's length.
  if (n > kMaxFrameBytes) return ReadFailure::kBroken;
  body.resize(n);
  return read_exact(fd, body.data(), n, timeout_ms, deadline);
}

}  // namespace velmora::pdf::protocol
