// The folder watch and the phone inbox: a watch pass over 2,000 unchanged files (while waiting for
// a model, and with files it never takes), a 20 MiB upload over loopback received and handed over,
// /ping at the 99th percentile while 4 uploads are in flight, and process_phone_upload without
// recognition on a 2400 x 3200 JPEG. Medians; prints figures and asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <httplib.h>

#include "image/image.hpp"
#include "ledger/ledger.hpp"
#include "phone/phone.hpp"
#include "util/events.hpp"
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  auto server = phone::open_phone_server(network, std::nullopt, [&](std::span<const std::uint8_t>, bool) {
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

int main() {
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "phone_bench_work";
  fs::create_directories(work);
  watch_pass(work);
  uploads();
  process_without_recognition(work);
  fs::remove_all(work);
  return 0;
}
