#include "phone/http_listener.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <limits>
#include <source_location>
#include <tuple>
#include <vector>

#include "phone/phone.hpp"
#include "util/files.hpp"
#include "util/threads.hpp"

namespace velmora::phone::detail {

namespace {

// Connections the kernel completes before the loop takes them; the loop takes them at once.
constexpr int kListenBacklog = 128;
constexpr auto kShortagePause = std::chrono::milliseconds(10);
constexpr std::size_t kEventsAtOnce = 64;
// How often, while uploads wait, the loop looks whether one should be given a thread.
constexpr auto kYieldCheck = std::chrono::milliseconds(250);
// Descriptors the rest of the program keeps for itself when the process may open few.
constexpr rlim_t kDescriptorsKept = 64;

// Out of descriptors or memory: accepting again at once would only spin.
bool is_shortage(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// A peer that went away before it was taken, or a network error accept(2) passes on; the next
// accept is unaffected.
bool is_passing(int err) {
  switch (err) {
    case EINTR: case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Half of what the process may open, so that both this server and the rest of the program fit.
std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  const rlim_t room = limit.rlim_cur > 2 * kDescriptorsKept ? (limit.rlim_cur - kDescriptorsKept) / 2 : kDescriptorsKept;
  return std::min<std::size_t>(kMaxConnections, room);
}

int epoll_timeout(SteadyClock::time_point until) {
  if (until == SteadyClock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool watch(int epoll_fd, int op, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll_fd, op, fd, &event) == 0;
}

// Bytes per second the peer has sent on `fd` since `since`: what the kernel took in, read by us
// or not, so that an upload waiting for a thread is measured as one on a thread.
double arrival_rate(int fd, SteadyClock::time_point since, SteadyClock::time_point now) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return 0.0;
  }
  const double seconds = std::max(0.1, std::chrono::duration<double>(now - since).count());
  return static_cast<double>(info.tcpi_bytes_received) / seconds;
}

// How fast a waiting upload comes: as arrival_rate, but one whose whole body has already arrived
// can come no faster and ranks before every upload still coming.
double waiting_rate(int fd, const RequestHead& head, std::size_t read_with_head, SteadyClock::time_point since,
                    SteadyClock::time_point now) {
  const std::optional<std::string_view> declared = head.header("Content-Length");
  const std::optional<std::uint64_t> length = declared ? parse_content_length(*declared) : std::nullopt;
  int queued = 0;
  if (length && ::ioctl(fd, SIOCINQ, &queued) == 0 && read_with_head + static_cast<std::size_t>(queued) >= *length) {
    return std::numeric_limits<double>::infinity();
  }
  return arrival_rate(fd, since, now);
}

void close_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

Result<std::unique_ptr<HttpListener>> HttpListener::listen(const std::string& host, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return fail(files::errno_text(EINVAL));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  auto listener = std::make_unique<HttpListener>(fd, ntohs(addr.sin_port));
  if (listener->epoll_fd_ < 0 || listener->wake_fd_ < 0 ||
      !watch(listener->epoll_fd_, EPOLL_CTL_ADD, listener->wake_fd_, EPOLLIN) ||
      !watch(listener->epoll_fd_, EPOLL_CTL_ADD, fd, EPOLLIN)) {
    return fail(files::errno_text(errno));
  }
  return listener;
}

HttpListener::HttpListener(int listen_fd, std::uint16_t port)
    : listen_fd_(listen_fd), port_(port), max_connections_(connection_cap()),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpListener::~HttpListener() {
  unblock();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  // Left when the loop never ran.
  for (const auto& [fd, conn] : pending_) close_connection(fd);
  for (const Upload& up : uploads_) close_connection(up.fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void HttpListener::start_request_threads(Routes routes, std::chrono::milliseconds fair_share) {
  routes_ = std::move(routes);
  fair_share_ = fair_share;
  workers_.reserve(kRequestThreads);
  for (std::size_t i = 0; i < kRequestThreads; ++i) {
    workers_.push_back(threads::start_thread("phone-request", [this] { serve_uploads(); }));
  }
}

void HttpListener::unblock() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // A body read sees its end at once; the answer can still be sent.
    for (const auto& [fd, serving] : serving_) ::shutdown(fd, SHUT_RD);
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  ready_.notify_all();
}

bool HttpListener::uploads_running() {
  const std::lock_guard lock(mutex_);
  return !serving_.empty();
}

// ---- The event loop ------------------------------------------------------------------------------

void HttpListener::phone_accept_loop() {
  std::array<epoll_event, kEventsAtOnce> events{};
  for (;;) {
    bool waiting = false;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) break;
      waiting = !uploads_.empty();
    }
    const bool paused = accept_paused_until_ != SteadyClock::time_point{};
    const auto wake = std::min({next_expiry_, paused ? accept_paused_until_ : SteadyClock::time_point::max(),
                                waiting ? next_yield_check_ : SteadyClock::time_point::max()});
    const int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), epoll_timeout(wake));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == wake_fd_) continue;  // the stop, seen at the top
      if (fd == listen_fd_) {
        accept_all();
        continue;
      }
      const auto it = pending_.find(fd);
      if (it == pending_.end()) continue;  // closed by an earlier event of this round
      if (it->second.answering) {
        on_writable(fd, it->second);
      } else {
        on_readable(fd, it->second);
      }
    }
    const auto now = SteadyClock::now();
    if (paused && now >= accept_paused_until_) wait_to_accept(false);
    if (now >= next_expiry_) close_expired();
    if (waiting && now >= next_yield_check_) {
      yield_to_waiting();
      next_yield_check_ = now + kYieldCheck;
    }
  }
  shut_down_loop();
}

void HttpListener::accept_all() {
  for (;;) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (is_passing(errno)) continue;
      if (is_shortage(errno)) {
        if (push_out_oldest_head()) continue;
        wait_to_accept(true);
      }
      return;  // nothing more waiting, or no room until the pause ends
    }
    const std::uint32_t peer = ntohl(addr.sin_addr.s_addr);
    bool room = false;
    std::size_t open = 0;
    {
      const std::lock_guard lock(mutex_);
      const auto use = peers_.find(peer);
      room = use == peers_.end() || use->second.connections < kConnectionsPerPeer;
      open = pending_.size() + uploads_.size() + serving_.size();
    }
    if (!room || (open >= max_connections_ && !push_out_oldest_head()) ||
        !watch(epoll_fd_, EPOLL_CTL_ADD, fd, EPOLLIN)) {
      ::close(fd);
      continue;
    }
    {
      const std::lock_guard lock(mutex_);
      ++peers_[peer].connections;
    }
    const auto deadline = SteadyClock::now() + kHeadDeadline;
    pending_.emplace(fd, Pending{peer, deadline, {}, false});
    next_expiry_ = std::min(next_expiry_, deadline);
  }
}

void HttpListener::on_readable(int fd, Pending& conn) {
  std::array<char, kHeadLimit + 1> piece{};
  const ssize_t n = ::recv(fd, piece.data(), kHeadLimit + 1 - conn.bytes.size(), 0);
  if (n < 0 && (would_block(errno) || errno == EINTR)) return;
  if (n <= 0) return close_pending(fd);
  conn.bytes.append(piece.data(), static_cast<std::size_t>(n));
  auto head = take_request_head(conn.bytes);
  if (!head) return answer(fd, conn, empty_response(head.error() == HeadError::Malformed ? 400 : 431));
  if (!*head) return;
  std::optional<HttpResponse> response;
  try {
    response = routes_.answer(**head);
  } catch (...) {
    threads::log_current_exception("phone-accept", std::source_location::current());
    response = empty_response(500);
  }
  if (response) return answer(fd, conn, *response);
  // An upload: its body is read on a request thread. It leaves the peer's room for requests.
  (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  Upload up{fd, conn.peer, conn.deadline - kHeadDeadline, std::move(**head), std::move(conn.bytes)};
  pending_.erase(fd);
  bool room = false;
  {
    const std::lock_guard lock(mutex_);
    const auto use = peers_.find(up.peer);
    --use->second.connections;
    room = use->second.uploads < kWaitingUploadsPerPeer;
    if (room) {
      ++use->second.uploads;
      uploads_.push_back(std::move(up));
    } else {
      forget_if_idle(use);
    }
  }
  if (!room) return close_connection(fd);
  ready_.notify_all();
}

void HttpListener::answer(int fd, Pending& conn, const HttpResponse& response) {
  conn.bytes = response_bytes(response);
  conn.answering = true;
  conn.deadline = SteadyClock::now() + kReadWait;
  next_expiry_ = std::min(next_expiry_, conn.deadline);
  if (!watch(epoll_fd_, EPOLL_CTL_MOD, fd, EPOLLOUT)) return close_pending(fd);
  on_writable(fd, conn);
}

void HttpListener::on_writable(int fd, Pending& conn) {
  const ssize_t n = ::send(fd, conn.bytes.data(), conn.bytes.size(), MSG_NOSIGNAL);
  if (n < 0 && (would_block(errno) || errno == EINTR)) return;
  if (n > 0) conn.bytes.erase(0, static_cast<std::size_t>(n));
  if (n <= 0 || conn.bytes.empty()) close_pending(fd);
}

void HttpListener::close_expired() {
  const auto now = SteadyClock::now();
  next_expiry_ = SteadyClock::time_point::max();
  std::vector<int> expired;
  for (const auto& [fd, conn] : pending_) {
    if (conn.deadline <= now) {
      expired.push_back(fd);
    } else {
      next_expiry_ = std::min(next_expiry_, conn.deadline);
    }
  }
  for (const int fd : expired) close_pending(fd);
}

// The connection that has waited longest for its head; its deadline is the nearest.
bool HttpListener::push_out_oldest_head() {
  const auto oldest = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
    if (a.second.answering != b.second.answering) return !a.second.answering;
    return a.second.deadline < b.second.deadline;
  });
  if (oldest == pending_.end() || oldest->second.answering) return false;
  close_pending(oldest->first);
  return true;
}

void HttpListener::close_pending(int fd) {
  const auto it = pending_.find(fd);
  const std::uint32_t peer = it->second.peer;
  pending_.erase(it);
  close_connection(fd);  // also leaves the epoll set
  release(peer, false);
}

void HttpListener::wait_to_accept(bool paused) {
  accept_paused_until_ = paused ? SteadyClock::now() + kShortagePause : SteadyClock::time_point{};
  (void)watch(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, paused ? 0u : static_cast<std::uint32_t>(EPOLLIN));
}

void HttpListener::shut_down_loop() {
  ::close(listen_fd_);
  listen_fd_ = -1;
  for (const auto& [fd, conn] : pending_) close_connection(fd);
  pending_.clear();
  std::deque<Upload> waiting;
  {
    const std::lock_guard lock(mutex_);
    waiting.swap(uploads_);
  }
  for (const Upload& up : waiting) close_connection(up.fd);
}

// ---- The request threads -------------------------------------------------------------------------

std::optional<HttpListener::Upload> HttpListener::next_upload() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return std::nullopt;
    // This thread is free, and maybe others: the last one is kept for a peer that has none.
    const std::size_t free_threads = kRequestThreads - serving_.size();
    const auto now = SteadyClock::now();
    auto next = uploads_.end();
    // Fewest on request threads, not cut lately, fastest, waited longest since its last: the
    // smallest key goes first.
    std::tuple<std::size_t, bool, double, std::uint64_t> best{};
    for (auto it = uploads_.begin(); it != uploads_.end(); ++it) {
      const PeerUse& use = peers_.at(it->peer);
      if (use.serving >= kUploadsPerPeer || (use.serving > 0 && free_threads < 2)) continue;
      const std::tuple<std::size_t, bool, double, std::uint64_t> key{use.serving, now < use.cut_until,
                                                                      -waiting_rate(it->fd, it->head, it->rest.size(), it->since, now),
                                                                      use.last_end};
      if (next == uploads_.end() || key < best) {
        next = it;
        best = key;
      }
    }
    if (next != uploads_.end()) {
      Upload up = std::move(*next);
      uploads_.erase(next);
      ++peers_.at(up.peer).serving;
      serving_.emplace(up.fd, Serving{up.peer, up.since, now, nullptr, false});
      return up;
    }
    ready_.wait(lock);
  }
}

void HttpListener::serve_uploads() {
  while (std::optional<Upload> up = next_upload()) {
    std::optional<Connection> conn;
    conn.emplace(up->fd, std::move(up->rest));
    {
      const std::lock_guard lock(mutex_);
      serving_.at(up->fd).conn = &*conn;
    }
    serve_upload(*conn, up->head, routes_);
    {
      // Closed under the lock, so that unblock() never shuts a descriptor already reused.
      const std::lock_guard lock(mutex_);
      serving_.erase(up->fd);
      conn.reset();
    }
    release(up->peer, true);
  }
}

void HttpListener::release(std::uint32_t peer, bool was_upload) {
  {
    const std::lock_guard lock(mutex_);
    const auto use = peers_.find(peer);
    if (use != peers_.end()) {
      if (was_upload) {
        --use->second.uploads;
        --use->second.serving;
        use->second.last_end = ++upload_ends_;
      } else {
        --use->second.connections;
      }
      forget_if_idle(use);
    }
  }
  // A thread is free, and the peer may now have room for an upload that waits.
  if (was_upload) ready_.notify_all();
}

void HttpListener::forget_if_idle(std::unordered_map<std::uint32_t, PeerUse>::iterator use) {
  if (use->second.connections == 0 && use->second.uploads == 0 && SteadyClock::now() >= use->second.cut_until) {
    peers_.erase(use);
  }
}

void HttpListener::yield_to_waiting() {
  const std::lock_guard lock(mutex_);
  const auto now = SteadyClock::now();
  // Records kept only for a cut, once that has passed.
  std::erase_if(peers_, [now](const auto& entry) {
    const PeerUse& use = entry.second;
    return use.connections == 0 && use.uploads == 0 && now >= use.cut_until;
  });
  // Addresses that wait with no thread and were not cut lately, and how fast the fastest comes.
  std::vector<std::uint32_t> needy;
  double fastest = 0.0;
  for (const Upload& up : uploads_) {
    const PeerUse& use = peers_.at(up.peer);
    if (use.serving > 0 || now < use.cut_until) continue;
    if (std::find(needy.begin(), needy.end(), up.peer) == needy.end()) needy.push_back(up.peer);
    fastest = std::max(fastest, waiting_rate(up.fd, up.head, up.rest.size(), up.since, now));
  }
  std::size_t yielding = 0;
  std::vector<std::pair<double, int>> slow;  // uploads still reading that have had their share
  for (const auto& [fd, serving] : serving_) {
    if (serving.yielding) {
      ++yielding;
    } else if (serving.conn != nullptr && serving.conn->reading_body() && now - serving.taken >= fair_share_) {
      const double rate = arrival_rate(fd, serving.since, now);
      if (rate < fastest) slow.emplace_back(rate, fd);
    }
  }
  const std::size_t room = kRequestThreads - serving_.size() + yielding;
  if (needy.size() <= room) return;
  std::sort(slow.begin(), slow.end());
  slow.resize(std::min(slow.size(), needy.size() - room));
  for (const auto& [rate, fd] : slow) {
    Serving& serving = serving_.at(fd);
    serving.yielding = true;
    peers_.at(serving.peer).cut_until = now + kCutMemory;
    // The body read ends at once and answers 400; the thread then takes the waiting upload.
    ::shutdown(fd, SHUT_RD);
  }
}

}  // namespace velmora::phone::detail
