#pragma once
// The listening side of the phone server. One event loop (epoll, on the accept thread) accepts
// connections and reads every request head, each within kHeadDeadline of its connection, and
// answers itself whatever needs no body (the page, the ping, 404, refusals by the head). So a slow
// or silent peer costs the server one descriptor and at most 8 KiB, never a thread.
// Uploads go to a fixed set of request threads that read the body and call the handler; a peer
// has at most kUploadsPerPeer of them at once and its further uploads wait, and the last free
// thread goes only to a peer that has none, so uploads from a few peers never hold every thread.
// A freed thread goes to the peer with the fewest, then to one not cut lately, then to the upload
// whose bytes come fastest (counted from its connection, waiting included; one whose whole body is
// here already first), then to the peer whose
// last upload ended longest ago; an upload that moves less than its floor rate is cut
// (http_connection). While an address that holds no thread waits, the slowest upload that has
// had its fair share of a thread and moves slower than the waiting one yields: its read is cut,
// and its address keeps the record of the cut for kCutMemory, so that coming back at once it
// ranks after everyone else and makes no one yield.
// Caps: kConnectionsPerPeer per peer address for requests coming in and answers going out, and
// kWaitingUploadsPerPeer for its uploads waiting or in progress, so that its uploads never take
// the room of its pings (more are closed unanswered); and the listener's connection cap in all;
// when that is full a new connection closes the oldest one still sending its head.
#include <sys/epoll.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "phone/http_connection.hpp"
#include "util/result.hpp"

namespace velmora::phone::detail {

inline constexpr std::size_t kRequestThreads = 8;
inline constexpr std::size_t kUploadsPerPeer = 2;
inline constexpr auto kCutMemory = std::chrono::seconds(60);
// Connections in all, fewer when the process may open few descriptors.
inline constexpr std::size_t kMaxConnections = 1024;

class HttpListener {
 public:
  // Binds `host` (an IPv4 address) and `port` (0: one the system picks) and listens; the error is
  // the system's text.
  static Result<std::unique_ptr<HttpListener>> listen(const std::string& host, std::uint16_t port);
  // Takes over a listening socket.
  HttpListener(int listen_fd, std::uint16_t port);
  // Stops, and waits for the request threads (uploads in progress finish first).
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  std::uint16_t port() const { return port_; }
  // Starts the request threads. Throws when a thread cannot start; the destructor joins those
  // that did.
  // An upload keeps its thread for `fair_share` at least before it may have to yield.
  void start_request_threads(Routes routes, std::chrono::milliseconds fair_share);
  // The accept thread's event loop, until unblock(). On its way out it closes the port and every
  // connection it holds or that waits for a request thread.
  void phone_accept_loop();
  // Ends the event loop, and cuts the bodies still coming in: their uploads answer 400 at once.
  // An upload whose handler runs goes on and answers. Does not wait.
  void unblock();
  // Whether a request thread is reading or processing an upload.
  bool uploads_running();

 private:
  // A connection of the event loop: its head coming in, or its answer going out.
  struct Pending {
    std::uint32_t peer = 0;
    SteadyClock::time_point deadline;
    std::string bytes;  // the head so far, or the answer not yet sent
    bool answering = false;
  };
  // An upload waiting for a request thread.
  struct Upload {
    int fd = -1;
    std::uint32_t peer = 0;
    SteadyClock::time_point since;  // when its connection was taken
    RequestHead head;
    std::string rest;  // body bytes read with the head
  };
  // An upload on a request thread.
  struct Serving {
    std::uint32_t peer = 0;
    SteadyClock::time_point since;  // as Upload::since
    SteadyClock::time_point taken;  // when the thread took it
    const Connection* conn = nullptr;
    bool yielding = false;  // cut for a waiting upload, not yet released
  };
  struct PeerUse {
    std::size_t connections = 0;  // in the event loop
    std::size_t uploads = 0;      // waiting or on a request thread
    std::size_t serving = 0;      // on a request thread
    std::uint64_t last_end = 0;   // when its last upload left a request thread, in upload ends
    SteadyClock::time_point cut_until{};  // an upload of it yielded; ranks last until then
  };

  void accept_all();
  void on_readable(int fd, Pending& conn);
  void on_writable(int fd, Pending& conn);
  void answer(int fd, Pending& conn, const HttpResponse& response);
  void close_expired();
  bool push_out_oldest_head();
  void close_pending(int fd);
  void wait_to_accept(bool paused);
  void shut_down_loop();

  std::optional<Upload> next_upload();
  void serve_uploads();
  void release(std::uint32_t peer, bool was_upload);
  void forget_if_idle(std::unordered_map<std::uint32_t, PeerUse>::iterator use);
  void yield_to_waiting();

  int listen_fd_;
  const std::uint16_t port_;
  const std::size_t max_connections_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  Routes routes_;

  // The event loop's own.
  std::unordered_map<int, Pending> pending_;
  SteadyClock::time_point next_expiry_ = SteadyClock::time_point::max();
  SteadyClock::time_point accept_paused_until_{};
  SteadyClock::time_point next_yield_check_{};
  std::chrono::milliseconds fair_share_{3'000};

  // Shared with the request threads.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Upload> uploads_;
  std::unordered_map<std::uint32_t, PeerUse> peers_;
  std::unordered_map<int, Serving> serving_;  // connections of request threads, open until released
  std::uint64_t upload_ends_ = 0;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace velmora::phone::detail
