// Hostile peers against the phone server on 127.0.0.1: idle and slow heads, garbage, huge declared
// and chunked bodies, wrong tokens and methods. Every connection must be closed by the server
// within its timeouts, memory must stay within what the eight request threads may hold, and the
// server must answer a ping at once afterwards with no descriptor left. The peers come from four
// loopback addresses, so that each is served rather than refused over its address's share.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "phone/phone.hpp"
#include "support/loopback_socket.hpp"
#include "support/peak_memory.hpp"

namespace velmora::phone {
namespace {

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Sends `pieces` one after another and reads until the server closes; true when it closed (rather
// than the receive limit ending the wait).
bool server_closes(std::uint16_t port, const std::vector<std::string>& pieces, const std::string& source) {
  // Bodies are read by 8 request threads, two for each address, each up to its 5 s wait: on a
  // busy machine the last ones are closed well after 30 s.
  const int fd = testing::connect_loopback(port, 150, source);
  if (fd < 0) return false;
  for (const std::string& p : pieces) {
    if (::send(fd, p.data(), p.size(), MSG_NOSIGNAL) < 0) break;
  }
  char buf[4096];
  bool closed = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      closed = true;
      break;
    }
    if (n < 0) break;
  }
  ::close(fd);
  return closed;
}

TEST(PhoneServerHostile, ClosesEveryHostileConnectionAndStaysResponsive) {
  const std::size_t fds_before = open_descriptors();
  {
    PhoneNetwork network;
    network.bind_host = "127.0.0.1";
    network.local_address = []() -> Result<std::string> { return std::string("127.0.0.1"); };
    std::atomic<int> calls{0};
    PhoneServer server = *open_phone_server(network, std::nullopt, [&](std::span<const std::uint8_t>, bool, std::string_view) {
      ++calls;
      return PhoneReply{};
    });
    const std::uint16_t port = server.port();
    const std::string up = "POST /" + server.token() + "/up HTTP/1.1\r\nHost: x\r\n";
    const std::string huge_chunk = "100000\r\n" + std::string(0x100000, 'h') + "\r\n";

    // 45 connections, 12 from each address but the last.
    constexpr int kEach = 6;
    std::vector<std::vector<std::string>> hostile;
    for (int i = 0; i < kEach; ++i) hostile.push_back({});                                        // idle
    for (int i = 0; i < kEach; ++i) hostile.push_back({"GET /" + server.token() + "/ping HTT"});  // slow head
    for (int i = 0; i < kEach; ++i) hostile.push_back({std::string(20000, 'x')});                 // garbage
    for (int i = 0; i < kEach; ++i) hostile.push_back({"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"});
    for (int i = 0; i < kEach; ++i) {
      hostile.push_back({up + "Content-Type: image/jpeg\r\nContent-Length: 104857600\r\n\r\n" + std::string(65536, 'b')});
    }
    for (int i = 0; i < kEach / 2; ++i) {
      std::vector<std::string> pieces = {up + "Content-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n"};
      for (int k = 0; k < 22; ++k) pieces.push_back(huge_chunk);
      hostile.push_back(pieces);
    }
    for (int i = 0; i < kEach; ++i) hostile.push_back({"GET /wrongtoken/ping HTTP/1.1\r\nHost: x\r\n\r\n"});
    for (int i = 0; i < kEach; ++i) hostile.push_back({"TRACE /" + server.token() + " HTTP/1.1\r\nHost: x\r\n\r\n"});

    const testing::PeakMemory memory;
    std::vector<std::future<bool>> runs;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
      runs.push_back(std::async(std::launch::async, server_closes, port, std::cref(hostile[i]), testing::loopback_peer(i, 12)));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(runs[i].get());
    }
    EXPECT_EQ(calls.load(), 0);
    // Each request thread holds at most one body of 20 MiB + 1; 64 MiB for everything else.
    EXPECT_LE(memory.rise_kib(), (8u * 21 + 64) * 1024);

    httplib::Client client("127.0.0.1", port);
    auto ping = client.Get(("/" + server.token() + "/ping").c_str());
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
  }
  EXPECT_EQ(open_descriptors(), fds_before);
}

}  // namespace
}  // namespace velmora::phone
