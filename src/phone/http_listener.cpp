#include "phone/http_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "util/files.hpp"
#include "util/threads.hpp"

namespace velmora::phone::detail {

namespace {

// Connections the kernel completes and holds while the accept loop waits for room. Ample, so that
// a burst of peers is queued rather than dropped into the slow back-off of repeated SYNs.
constexpr int kListenBacklog = 64;
constexpr auto kShortagePause = std::chrono::milliseconds(10);

// Out of descriptors or memory: accepting again at once would only spin.
bool is_shortage(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// A peer that went away before it was taken, or a network error accept(2) passes on; the next
// accept is unaffected. Anything else (EINVAL after unblock()) ends the loop.
bool is_passing(int err) {
  switch (err) {
    case EINTR: case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<HttpListener>> HttpListener::listen(const std::string& host, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return fail(files::errno_text(EINVAL));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(files::errno_text(errno));
  const int yes = 1;
  socklen_t len = sizeof addr;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(files::errno_text(err));
  }
  return std::make_unique<HttpListener>(fd, ntohs(addr.sin_port));
}

HttpListener::HttpListener(int listen_fd, std::uint16_t port) : listen_fd_(listen_fd), port_(port) {}

HttpListener::~HttpListener() {
  finish();
  ::close(listen_fd_);
}

void HttpListener::start_request_threads(RequestHandler handle) {
  handle_ = std::move(handle);
  workers_.reserve(kRequestThreads);
  for (std::size_t i = 0; i < kRequestThreads; ++i) {
    workers_.push_back(threads::start_thread("phone-request", [this] { serve_connections(); }));
  }
}

void HttpListener::phone_accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      if (hand_over(fd)) continue;
      ::close(fd);  // stopped meanwhile: dropped unanswered
      break;
    }
    if (is_shortage(errno)) {
      std::this_thread::sleep_for(kShortagePause);
    } else if (!is_passing(errno)) {
      break;
    }
  }
  finish();
}

void HttpListener::unblock() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A blocked accept() returns at once, and the port takes no more connections.
  ::shutdown(listen_fd_, SHUT_RDWR);
  ready_.notify_all();
  room_.notify_all();
}

bool HttpListener::hand_over(int fd) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < kWaitingConnections || stopping_; });
    if (stopping_) return false;
    waiting_.push_back(fd);
  }
  ready_.notify_one();
  return true;
}

std::optional<int> HttpListener::next_connection() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
  if (stopping_) return std::nullopt;
  const int fd = waiting_.front();
  waiting_.pop_front();
  room_.notify_one();
  return fd;
}

void HttpListener::serve_connections() {
  while (const std::optional<int> fd = next_connection()) {
    Connection conn(*fd);
    serve_request(conn, handle_);
  }
}

// Runs on the accept thread when its loop ends, or in the destructor: either way no thread but
// the request threads touches the queue, and they are joined before it is emptied.
void HttpListener::finish() {
  unblock();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  for (const int fd : waiting_) ::close(fd);
  waiting_.clear();
}

}  // namespace velmora::phone::detail
