// The folder watch and the phone inbox: a watch pass over 2,000 unchanged files (while waiting for
// a model, and with files it never takes), a 20 MiB upload over loopback received and handed over,
// /ping at the 99th percentile while 4 uploads are in flight and while crowds of slow or silent
// peers hold connections, an upload's wait and /ping while uploads that carry the token come at
// 1 B/s or just above the floor from 9 or 50 addresses ("phone_bench slow" runs only that), and process_phone_upload
// without recognition on a 2400 x 3200 JPEG.
// Medians; prints figures and asserts nothing. All traffic goes to 127.0.0.1.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_common.hpp"
#include "image/image.hpp"
#include "ledger/ledger.hpp"
#include "ledger/watch.hpp"
#include "phone/phone.hpp"
#include "util/events.hpp"
#include "support/loopback_socket.hpp"
#include "util/time.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;

double ms_of(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class NullSink final : public events::EventSink {
 public:
  void emit(std::string_view, json::Json) override {}
};

void watch_pass(const fs::path& work) {
  timeutil::SystemClock clock;
  NullSink sink;
  db::HistorySlot history;
  pdf::PdfEngineSlot pdf_slot;
  pdf::PdfPasswords passwords;
  std::mutex import_lock;
  const ledger::TaxInvoiceImportEnv import_env{[] { return std::string(); }, [] { return Result<fs::path>(fs::path()); },
                                               history, import_lock, clock};
  const ledger::WatchServices services{
      [] { return std::shared_ptr<const engine::ModelRunner>(); }, history, pdf::PdfEnv{pdf_slot, passwords, {}}, {},
      import_env, clock, sink};
  for (const char* ext : {"jpg", "txt"}) {
    const fs::path dir = work / (std::string("watch-") + ext);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < 2000; ++i) std::ofstream(dir / (std::to_string(i) + "." + ext)) << "scan " << i;
    ledger::SharedWatchStatus shared;
    ledger::WatchPass pass(dir);
    pass.run(services, shared);
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) times.push_back(ms_of([&] { pass.run(services, shared); }));
    std::printf("watch pass over 2,000 unchanged .%s files%s: %.2f ms\n", ext,
                std::string(ext) == "jpg" ? " (waiting for a model)" : " (never taken)", median(times));
    fs::remove_all(dir);
  }
}

void uploads() {
  phone::PhoneNetwork network;
  network.bind_host = "127.0.0.1";
  network.local_address = []() -> Result<std::string> { return std::string("127.0.0.1"); };
  std::atomic<int> busy_ms{0};
  auto server = phone::open_phone_server(network, std::nullopt, [&](std::span<const std::uint8_t>, bool, std::string_view) {
    std::this_thread::sleep_for(std::chrono::milliseconds(busy_ms.load()));  // stands in for recognition
    return phone::PhoneReply{};
  });
  if (!server) {
    std::printf("phone server: %s\n", server.error().c_str());
    return;
  }
  const std::string up = "/" + server->token() + "/up";
  const std::string ping = "/" + server->token() + "/ping";
  const std::string body(phone::kBodyLimit, 'j');
  httplib::Client client("127.0.0.1", server->port());
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) times.push_back(ms_of([&] { (void)client.Post(up.c_str(), body, "image/jpeg"); }));
  std::printf("20 MiB upload on loopback, received and handed over: %.1f ms\n", median(times));

  busy_ms = 300;
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      httplib::Client c("127.0.0.1", server->port());
      while (!done) (void)c.Post(up.c_str(), body, "image/jpeg");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> pings;
  for (int i = 0; i < 400; ++i) pings.push_back(ms_of([&] { (void)client.Get(ping.c_str()); }));
  done = true;
  for (auto& t : senders) t.join();
  std::sort(pings.begin(), pings.end());
  std::printf("/ping while 4 uploads are in flight: p50 %.2f ms, p99 %.2f ms\n", pings[pings.size() / 2],
              pings[pings.size() * 99 / 100]);
}

// Peers that hold connections to the server: slow ones send a head that never ends, a byte every
// 100 ms; silent ones say nothing. A peer the server closed connects again at once.
class Crowd {
 public:
  Crowd(std::uint16_t port, std::size_t count, std::size_t per_peer, bool slow, std::string head)
      : port_(port), per_peer_(per_peer), slow_(slow), head_(std::move(head)), fds_(count, -1), sent_(count, 0) {
    for (std::size_t i = 0; i < count; ++i) reconnect(i);
    keeper_ = std::thread([this] { keep(); });
  }
  ~Crowd() {
    done_ = true;
    keeper_.join();
    for (const int fd : fds_) ::close(fd);
  }
  std::size_t reconnects() const { return reconnects_; }

 private:
  void reconnect(std::size_t i) {
    if (fds_[i] >= 0) {
      ::close(fds_[i]);
      ++reconnects_;
    }
    fds_[i] = velmora::testing::connect_loopback_from(port_, velmora::testing::loopback_peer(i, per_peer_));
    sent_[i] = 0;
  }

  void keep() {
    while (!done_) {
      for (std::size_t i = 0; i < fds_.size() && !done_; ++i) {
        pollfd p{fds_[i], POLLIN, 0};
        char c = 0;
        if (fds_[i] < 0 || (::poll(&p, 1, 0) == 1 && ::recv(fds_[i], &c, 1, MSG_DONTWAIT) <= 0)) {
          reconnect(i);
          continue;
        }
        if (!slow_) continue;
        const char next = sent_[i] < head_.size() ? head_[sent_[i]] : 'a';
        if (::send(fds_[i], &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent_[i];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::uint16_t port_;
  std::size_t per_peer_;
  bool slow_;
  std::string head_;
  std::vector<int> fds_;
  std::vector<std::size_t> sent_;
  std::atomic<bool> done_{false};
  std::size_t reconnects_ = 0;
  std::thread keeper_;
};

// The server on 127.0.0.1 with a handler that answers at once.
Result<phone::PhoneServer> loopback_server() {
  phone::PhoneNetwork network;
  network.bind_host = "127.0.0.1";
  network.local_address = []() -> Result<std::string> { return std::string("127.0.0.1"); };
  return phone::open_phone_server(network, std::nullopt, [](std::span<const std::uint8_t>, bool, std::string_view) {
    return phone::PhoneReply{};
  });
}

// /ping from 127.0.0.1, one after another for 10 s at most, while `count` peers hold connections.
void ping_in_a_crowd(std::size_t count, bool slow) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, std::max<rlim_t>(limit.rlim_cur, 4096));
  ::setrlimit(RLIMIT_NOFILE, &limit);
  auto server = loopback_server();
  if (!server) return;
  const std::string ping = "/" + server->token() + "/ping";
  std::vector<double> answered;
  std::size_t failed = 0;
  {
    // Eight peers per address for slow ones, sixteen for silent ones.
    Crowd crowd(server->port(), count, slow ? 8 : 16, slow, "GET " + ping + " HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 200 && Clock::now() < until; ++i) {
      httplib::Client client("127.0.0.1", server->port());
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      bool ok = false;
      const double ms = ms_of([&] {
        auto answer = client.Get(ping.c_str());
        ok = answer && answer->status == 200;
      });
      if (ok) {
        answered.push_back(ms);
      } else {
        ++failed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::sort(answered.begin(), answered.end());
  const auto at = [&](double q) { return answered.empty() ? 0.0 : answered[static_cast<std::size_t>(q * (answered.size() - 1))]; };
  std::printf("/ping with %zu %s peers: %zu answered, %zu failed; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", count,
              slow ? "slow" : "silent", answered.size(), failed, at(0.5), at(0.99), answered.empty() ? 0.0 : answered.back());
}

// One GET of the ping from `source` on a fresh connection: milliseconds, or a negative value when
// it was not answered 200 within 5 s.
double raw_ping_ms(std::uint16_t port, const std::string& path, const std::string& source) {
  const auto t0 = Clock::now();
  const int fd = velmora::testing::connect_loopback(port, 5, source);
  if (fd < 0) return -1;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[512];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (!reply.starts_with("HTTP/1.1 200")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string percentiles(std::vector<double> ms, std::size_t failed) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  char out[160];
  std::snprintf(out, sizeof out, "%zu answered, %zu refused; p50 %.2f ms, p99 %.2f ms", ms.size(), failed, at(0.5), at(0.99));
  return out;
}

// One upload that carries the token and declares 1 MB, from `source`: its socket, or -1.
int slow_upload(std::uint16_t port, const std::string& head, const std::string& source) {
  const int fd = velmora::testing::connect_loopback(port, 1, source);
  if (fd >= 0) (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  return fd;
}

// Uploads that carry the token from `addresses` addresses, `per_address` from each (127.0.0.2 on),
// each sending `rate` bytes a second; one the server ends (cut or answered) comes back at once from
// its address, as a sender that means to hold the request threads would. Meanwhile three 256 KiB
// uploads from a fresh address one after another, each given up after 130 s (past the server's
// 120 s deadline), and pings from the fresh address and from the first slow one.
void slow_senders(std::size_t addresses, std::size_t per_address, std::size_t rate) {
  auto server = loopback_server();
  if (!server) return;
  const std::uint16_t port = server->port();
  const std::string up = "/" + server->token() + "/up";
  const std::string ping = "/" + server->token() + "/ping";
  const std::string head = "POST " + up + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: 1000000\r\n\r\n";
  std::vector<int> slow;
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < addresses * per_address; ++i) {
    sources.push_back(velmora::testing::loopback_peer(i, per_address));
    slow.push_back(slow_upload(port, head, sources.back()));
  }
  std::atomic<bool> done{false};
  std::atomic<std::size_t> ended{0};
  std::thread trickle([&] {
    // Ten rounds a second; a rate under ten bytes a second sends a byte every few rounds.
    const std::string piece(std::max<std::size_t>(1, rate / 10), 'j');
    for (std::size_t round = 0; !done; ++round) {
      const bool send = rate >= 10 || round % (10 / rate) == 0;
      for (std::size_t i = 0; i < slow.size(); ++i) {
        pollfd p{slow[i], POLLIN, 0};
        if (slow[i] < 0 || (::poll(&p, 1, 0) == 1)) {
          if (slow[i] >= 0) ::close(slow[i]);
          slow[i] = slow_upload(port, head, sources[i]);
          ++ended;
        }
        if (send && slow[i] >= 0) (void)::send(slow[i], piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the slow ones take the request threads
  std::vector<double> fresh_pings, shared_pings;
  std::size_t fresh_refused = 0, shared_refused = 0;
  std::thread pinger([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      const double fresh = raw_ping_ms(port, ping, "127.0.0.1");
      const double shared = raw_ping_ms(port, ping, "127.0.0.2");
      if (fresh < 0) {
        ++fresh_refused;
      } else {
        fresh_pings.push_back(fresh);
      }
      if (shared < 0) {
        ++shared_refused;
      } else {
        shared_pings.push_back(shared);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const std::string body(256 * 1024, 'j');
  std::vector<double> waits;
  std::size_t answered = 0;
  for (int i = 0; i < 3; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(130, 0);
    client.set_write_timeout(130, 0);
    bool ok = false;
    waits.push_back(ms_of([&] {
      auto answer = client.Post(up.c_str(), body, "image/jpeg");
      ok = answer && answer->status == 200;
    }));
    answered += ok ? 1 : 0;
  }
  done = true;
  pinger.join();
  trickle.join();
  for (const int fd : slow) {
    if (fd >= 0) ::close(fd);
  }
  std::sort(waits.begin(), waits.end());
  std::printf("%zu uploads at %zu B/s from %zu addresses (%zu ended by the server and sent again): a 256 KiB upload "
              "from another address waited median %.0f ms, max %.0f ms (%zu of %zu answered)\n",
              slow.size(), rate, addresses, ended.load(), waits[waits.size() / 2], waits.back(), answered, waits.size());
  std::printf("  /ping from another address: %s\n", percentiles(fresh_pings, fresh_refused).c_str());
  std::printf("  /ping from a slow sender's address: %s\n", percentiles(shared_pings, shared_refused).c_str());
}

void process_without_recognition(const fs::path& work) {
  auto picture = image::Image::create(2400, 3200, image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < 3200; ++y) {
    std::uint8_t* row = picture->row(y);
    for (std::uint32_t x = 0; x < 2400 * 3; ++x) row[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
  }
  const auto jpeg = *image::encode_jpeg(picture->view(), 92);
  timeutil::SystemClock clock;
  NullSink sink;
  db::HistorySlot history;
  pdf::PdfEngineSlot pdf_slot;
  pdf::PdfPasswords passwords;
  std::counting_semaphore<2> gate{2};
  const phone::UploadEnv env{
      [] { return std::shared_ptr<const engine::ModelRunner>(); }, history, work, {}, pdf::PdfEnv{pdf_slot, passwords, {}},
      clock, sink, gate};
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) times.push_back(ms_of([&] { (void)phone::process_phone_upload(env, jpeg, false); }));
  std::printf("process_phone_upload without recognition, 2400 x 3200 JPEG (%zu KB): %.1f ms\n", jpeg.size() / 1024,
              median(times));
}

}  // namespace

int main(int argc, char** argv) {
  // "slow": the slow senders alone.
  const bool slow_only = argc > 1 && std::string_view(argv[1]) == "slow";
  // At 1 B/s, and just above the 8 KiB/s floor an upload must keep.
  for (const std::size_t addresses : {9, 50}) {
    for (const std::size_t rate : {1, 9 * 1024}) slow_senders(addresses, 2, rate);
  }
  if (slow_only) return 0;
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "phone_bench_work";
  fs::create_directories(work);
  watch_pass(work);
  uploads();
  for (const std::size_t slow : {8, 30, 100}) ping_in_a_crowd(slow, true);
  ping_in_a_crowd(500, false);
  process_without_recognition(work);
  fs::remove_all(work);
  return 0;
}
