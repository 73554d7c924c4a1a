#pragma once
// The listening side of the phone server: the socket (SO_REUSEADDR only, so no second server can
// share the port), the accept loop and a fixed set of request threads. At most kRequestThreads
// connections are served at once and kWaitingConnections wait for a thread; while that many wait
// the accept loop waits with the next connection in hand, and further peers wait in the kernel's
// backlog.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phone/http_connection.hpp"
#include "util/result.hpp"

namespace velmora::phone::detail {

inline constexpr std::size_t kRequestThreads = 8;
inline constexpr std::size_t kWaitingConnections = 32;

class HttpListener {
 public:
  // Binds `host` (an IPv4 address) and `port` (0: one the system picks) and listens; the error is
  // the system's text.
  static Result<std::unique_ptr<HttpListener>> listen(const std::string& host, std::uint16_t port);
  // Takes over a listening socket.
  HttpListener(int listen_fd, std::uint16_t port);
  // Stops taking connections, waits for the request threads and closes the socket.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  std::uint16_t port() const { return port_; }
  // Starts the request threads, each serving one connection after another with `handle`. Throws
  // when a thread cannot start; the destructor joins those that did.
  void start_request_threads(RequestHandler handle);
  // The accept thread's loop: hands each connection to the request threads until unblock() or a
  // failed accept, then closes the connections still waiting and waits for the requests in progress.
  void phone_accept_loop();
  // Ends the accept loop: the socket takes no more connections and a wait for room ends. Waiting
  // connections are closed unanswered; requests in progress go on.
  void unblock();

 private:
  bool hand_over(int fd);
  std::optional<int> next_connection();
  void serve_connections();
  void finish();

  const int listen_fd_;
  const std::uint16_t port_;
  RequestHandler handle_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<int> waiting_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace velmora::phone::detail
