// Crowds of slow, silent and never-ending peers against the phone server on 127.0.0.1, each peer
// from its own loopback address as phones on a network would come: the ping and other peers'
// uploads are answered meanwhile, and the stop closes what is still coming in.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "phone/http_listener.hpp"
#include "phone/phone.hpp"
#include "support/loopback_socket.hpp"
#include "support/peak_memory.hpp"

namespace velmora::phone {
namespace {

using namespace std::chrono_literals;

// Far longer than an answer takes, shorter than the 5 s a head may take to come.
constexpr time_t kAnswerSeconds = 3;

PhoneNetwork loopback() {
  PhoneNetwork network;
  network.bind_host = "127.0.0.1";
  network.local_address = []() -> Result<std::string> { return std::string("127.0.0.1"); };
  return network;
}

// Room for both ends of `connections` in this process.
void allow_descriptors(std::size_t connections) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t want = 2 * connections + 256;
  if (limit.rlim_cur < want) {
    limit.rlim_cur = std::min(want, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool writable_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLOUT) != 0;
}

// True when the server closed `fd` (end of stream or reset) within `wait`, without answering.
bool closed_unanswered_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
  char c = 0;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// True when the server ended `fd` (end of stream or reset) within `wait`, answered or not.
bool ended_within(int fd, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
}

// A client from 127.0.0.1 that gives up after kAnswerSeconds.
httplib::Client quick_client(std::uint16_t port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(kAnswerSeconds, 0);
  client.set_read_timeout(kAnswerSeconds, 0);
  client.set_write_timeout(kAnswerSeconds, 0);
  return client;
}

struct Peers {
  std::vector<int> fds;
  ~Peers() {
    for (const int fd : fds) ::close(fd);
  }
};

// Uploads that declare 1 MB and ask to be told when to send it: connected from `addresses`,
// `per_address` from each, with the head sent.
void start_slow_uploads(Peers& peers, std::uint16_t port, const std::string& up, std::size_t addresses,
                        std::size_t per_address) {
  const std::string head = "POST " + up +
                           " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: 1000000\r\n"
                           "Expect: 100-continue\r\n\r\n";
  for (std::size_t i = 0; i < addresses * per_address; ++i) {
    peers.fds.push_back(testing::connect_loopback_from(port, testing::loopback_peer(i, per_address)));
    ASSERT_TRUE(writable_within(peers.fds.back(), 1000ms));
    ASSERT_EQ(::send(peers.fds.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  }
}

// Waits until a request thread took at least `want` of `fds`: the server says "100 Continue" when
// one starts reading that body, or has already cut it; how many it took.
std::size_t wait_taken(const std::vector<int>& fds, std::size_t want) {
  const std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  std::vector<std::string> heard(fds.size());
  std::vector<bool> done(fds.size(), false);
  std::size_t taken = 0;
  const auto bound = std::chrono::steady_clock::now() + 60s;
  while (taken < want && std::chrono::steady_clock::now() < bound) {
    std::vector<pollfd> polls;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!done[i]) polls.push_back({fds[i], POLLIN, static_cast<short>(0)});
    }
    if (polls.empty() || ::poll(polls.data(), polls.size(), 1000) < 0) break;
    for (const pollfd& p : polls) {
      if (p.revents == 0) continue;
      const std::size_t i = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
      char buf[64];
      const ssize_t n = ::recv(p.fd, buf, go_on.size() - heard[i].size(), MSG_DONTWAIT);
      // Cut already, its answer maybe lost to the reset: only a taken one is cut.
      if (n <= 0 || heard[i].append(buf, static_cast<std::size_t>(n)) == go_on) {
        done[i] = true;
        ++taken;
      }
    }
  }
  return taken;
}

// A byte to each of `fds` every 100 ms, so that no single wait of the server's runs out.
class Trickle {
 public:
  explicit Trickle(const std::vector<int>& fds) : fds_(fds) {
    std::promise<void> first_round;
    auto sent = first_round.get_future();
    thread_ = std::thread([this, first = std::move(first_round)]() mutable {
      for (bool once = false; !done_; once = true) {
        for (const int fd : fds_) (void)::send(fd, "j", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (!once) first.set_value();
        std::this_thread::sleep_for(100ms);
      }
    });
    sent.wait();
  }
  ~Trickle() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::vector<int> fds_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Waits until the server has ended `want` of `fds` (end of stream or reset, answered or not), for
// at most `bound`; how many it ended.
std::size_t wait_ended(const std::vector<int>& fds, std::size_t want, std::chrono::seconds bound) {
  std::vector<bool> ended(fds.size(), false);
  std::size_t count = 0;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (count < want && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> polls;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!ended[i]) polls.push_back({fds[i], POLLIN, static_cast<short>(0)});
    }
    if (polls.empty() || ::poll(polls.data(), polls.size(), 1000) < 0) break;
    for (const pollfd& p : polls) {
      if (p.revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        ended[static_cast<std::size_t>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin())] = true;
        ++count;
      }
    }
  }
  return count;
}

PhoneReply answered(std::atomic<int>& calls) {
  ++calls;
  PhoneReply reply;
  reply.ok = true;
  return reply;
}

TEST(PhoneServerCrowd, PingAnswersWhileFiveHundredSlowAndSilentPeersHoldConnections) {
  constexpr std::size_t kCrowd = 500;
  allow_descriptors(kCrowd);
  PhoneServer server = *open_phone_server(loopback(), std::nullopt, [](std::span<const std::uint8_t>, bool, std::string_view) {
    return PhoneReply{};
  });
  const std::string ping = "/" + server.token() + "/ping";
  const std::string slow_head = "GET " + ping + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";

  const testing::PeakMemory memory;
  Peers crowd;
  for (std::size_t i = 0; i < kCrowd; ++i) {
    const int fd = testing::connect_loopback_from(server.port(), testing::loopback_peer(i, kConnectionsPerPeer));
    ASSERT_GE(fd, 0) << i;
    crowd.fds.push_back(fd);
  }
  // Every other peer starts a head it never ends; the rest say nothing.
  for (std::size_t i = 0; i < kCrowd; i += 2) {
    if (writable_within(crowd.fds[i], 100ms)) (void)::send(crowd.fds[i], slow_head.data(), slow_head.size(), MSG_NOSIGNAL);
  }
  httplib::Client client = quick_client(server.port());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto answer = client.Get(ping.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  // Heads of at most 8 KiB each; nothing near a thread or a body per connection.
  EXPECT_LE(memory.rise_kib(), 32u * 1024);
}

TEST(PhoneServerCrowd, OnePeerHoldsAtMostItsShareAndFurtherConnectionsAreClosedAtOnce) {
  PhoneServer server = *open_phone_server(loopback(), std::nullopt, [](std::span<const std::uint8_t>, bool, std::string_view) {
    return PhoneReply{};
  });
  Peers held;
  for (std::size_t i = 0; i < kConnectionsPerPeer; ++i) {
    held.fds.push_back(testing::connect_loopback_from(server.port(), "127.0.0.5"));
    ASSERT_TRUE(writable_within(held.fds.back(), 1000ms));
  }
  for (const int fd : held.fds) EXPECT_FALSE(closed_unanswered_within(fd, 0ms));
  Peers extra;
  extra.fds.push_back(testing::connect_loopback_from(server.port(), "127.0.0.5"));
  EXPECT_TRUE(closed_unanswered_within(extra.fds.back(), std::chrono::seconds(kAnswerSeconds)));
  // Another address is served meanwhile.
  httplib::Client client = quick_client(server.port());
  auto answer = client.Get(("/" + server.token() + "/ping").c_str());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(PhoneServerCrowd, NeverEndingUploadsNeitherHoldOthersNorTheStop) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto server = std::make_unique<PhoneServer>(*open_phone_server(
      loopback(), std::nullopt, [&](std::span<const std::uint8_t> body, bool, std::string_view) {
        ++calls;
        if (std::string_view(reinterpret_cast<const char*>(body.data()), body.size()) == "hold") {
          entered.set_value();
          released.wait();
        }
        PhoneReply reply;
        reply.ok = true;
        return reply;
      }));
  const std::uint16_t port = server->port();
  const std::string up = "/" + server->token() + "/up";

  // Eight uploads from one peer that declare 10 MB and send a byte every 300 ms for ever.
  Peers endless;
  const std::string head = "POST " + up + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: 10000000\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    endless.fds.push_back(testing::connect_loopback_from(port, "127.0.0.3"));
    ASSERT_TRUE(writable_within(endless.fds.back(), 1000ms));
    ASSERT_EQ(::send(endless.fds.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  }
  Trickle trickle(endless.fds);

  // Another peer's upload and ping are answered meanwhile.
  httplib::Client client = quick_client(port);
  auto answer = client.Post(up.c_str(), "jpegbytes", "image/jpeg");
  EXPECT_TRUE(answer && answer->status == 200);
  EXPECT_TRUE(client.Get(("/" + server->token() + "/ping").c_str()));
  EXPECT_EQ(calls.load(), 1);

  // An upload still being processed when the stop comes finishes on its own.
  auto held = std::async(std::launch::async, [&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c.Post(up.c_str(), "hold", "image/jpeg");
  });
  entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { server->stop(); });
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  // Their bodies are cut: answered 400 where a request thread read them, closed where they waited.
  for (const int fd : endless.fds) EXPECT_TRUE(ended_within(fd, 1000ms));
  trickle.stop();
  release.set_value();
  stopped.get();
  auto held_answer = held.get();
  EXPECT_TRUE(held_answer && held_answer->status == 200);
  server.reset();
}

TEST(PhoneServerCrowd, AnUploadFromAnotherAddressIsAnsweredWhileSlowUploadsTrickle) {
  struct Case {
    const char* name;
    UploadFloor floor;
    std::size_t addresses;
    std::size_t per_address;
    std::size_t held;   // request threads the slow ones take
    std::size_t ended;  // of them, how many the server ends
  };
  const std::vector<Case> cases = {
      {"four addresses take two each, but for the one kept for an address that has none", {}, 4, 4, 7, 0},
      {"eight addresses take one each, and below the floor lose it after the grace", {2000ms, 1024}, 8, 1, 8, 8},
      // A byte every 100 ms is above this floor: without yielding they would hold every thread
      // until the 120 s deadline, past the client's 30 s.
      {"eight addresses above the floor hold every thread, and the slowest yields after its share", {2000ms, 5, 500ms}, 8,
       1, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    PhoneNetwork network = loopback();
    network.upload_floor = c.floor;
    PhoneServer server = *open_phone_server(network, std::nullopt, [&](std::span<const std::uint8_t>, bool, std::string_view) {
      return answered(calls);
    });
    const std::string up = "/" + server.token() + "/up";
    Peers slow;
    start_slow_uploads(slow, server.port(), up, c.addresses, c.per_address);
    Trickle trickle(slow.fds);
    ASSERT_GE(wait_taken(slow.fds, c.held), c.held);

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30, 0);
    auto answer = client.Post(up.c_str(), "jpegbytes", "image/jpeg");
    ASSERT_TRUE(answer) << "answered only once the slow senders stopped";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(wait_ended(slow.fds, c.ended, 30s), c.ended);
  }
}

// A sender cut so that another address gets a thread comes back at once: it waits behind a fresh
// address, and its coming back makes no one else yield.
TEST(PhoneServerCrowd, AnAddressCutForAnotherWaitsBehindAFreshOneWhenItComesBackAtOnce) {
  PhoneNetwork network = loopback();
  network.upload_floor = {2000ms, 5, 500ms};
  PhoneServer server = *open_phone_server(network, std::nullopt, [](std::span<const std::uint8_t>, bool, std::string_view) {
    return PhoneReply{};
  });
  const std::string up = "/" + server.token() + "/up";
  Peers slow;
  start_slow_uploads(slow, server.port(), up, detail::kRequestThreads, 1);
  Trickle trickle(slow.fds);
  ASSERT_EQ(wait_taken(slow.fds, detail::kRequestThreads), detail::kRequestThreads);

  // Another address's upload, as slow as theirs but just come: one of the eight yields to it.
  Peers ninth;
  const std::string head = "POST " + up +
                           " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: 1000000\r\n"
                           "Expect: 100-continue\r\n\r\n";
  const auto send_head = [&](Peers& peers, const std::string& source) {
    peers.fds.push_back(testing::connect_loopback_from(server.port(), source));
    ASSERT_TRUE(writable_within(peers.fds.back(), 1000ms));
    ASSERT_EQ(::send(peers.fds.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  };
  send_head(ninth, testing::loopback_peer(detail::kRequestThreads, 1));
  Trickle ninth_trickle(ninth.fds);
  ASSERT_EQ(wait_taken(ninth.fds, 1), 1u);
  std::size_t cut = slow.fds.size();
  for (std::size_t i = 0; i < slow.fds.size() && cut == slow.fds.size(); ++i) {
    pollfd p{slow.fds[i], POLLIN, 0};
    if (::poll(&p, 1, 0) == 1) cut = i;
  }
  ASSERT_LT(cut, slow.fds.size()) << "no thread was given up";

  Peers back;
  send_head(back, testing::loopback_peer(cut, 1));
  // A fresh address, come after it: it gets the next thread given up, and the one cut still waits.
  Peers fresh;
  send_head(fresh, "127.0.0.1");
  ASSERT_EQ(wait_taken(fresh.fds, 1), 1u) << "the fresh address waited behind the one that was cut";
  pollfd p{back.fds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the address cut a moment ago got a thread first";
}

TEST(PhoneServerCrowd, APhoneBehindTheAddressOfSixteenWaitingUploadsIsAnsweredItsPing) {
  PhoneServer server = *open_phone_server(loopback(), std::nullopt, [](std::span<const std::uint8_t>, bool, std::string_view) {
    return PhoneReply{};
  });
  const std::string ping = "/" + server.token() + "/ping";
  Peers uploads;
  start_slow_uploads(uploads, server.port(), "/" + server.token() + "/up", 1, kConnectionsPerPeer);
  // Another address's ping is answered after the event loop has read every head sent before it.
  httplib::Client client = quick_client(server.port());
  auto other = client.Get(ping.c_str());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);

  const int fd = testing::connect_loopback(server.port(), kAnswerSeconds, testing::loopback_peer(0, 1));
  ASSERT_GE(fd, 0);
  const std::string request = "GET " + ping + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buf[512];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("{\"ok\":true}")) << reply;
}

}  // namespace
}  // namespace velmora::phone
