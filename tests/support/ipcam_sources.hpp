#pragma once
// Camera sources for tests, all on 127.0.0.1 and all made by real programs: a clip written by
// ffmpeg, an HTTP MJPEG stream served by ffmpeg itself, and an RTSP stream from the GStreamer
// server script in tests/fixtures. Plus an event sink that tests wait on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ffmpeg.hpp"
#include "platform/process.hpp"
#include "util/events.hpp"
#include "util/json.hpp"

namespace velmora::testing {

struct Event {
  std::string name;
  json::Json payload;
};

// Records every event; tests wait (60 s at most) for what they expect.
class EventLog final : public events::EventSink {
 public:
  void emit(std::string_view event, json::Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
    arrived_.notify_all();
  }
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return done(events_); });
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

// The "ipcam-status" events of `id` as "state" or "state: message".
inline std::vector<std::string> statuses(const std::vector<Event>& events, const std::string& id) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    if (e.name != "ipcam-status" || e.payload["id"] != id) continue;
    std::string s = e.payload["state"].get<std::string>();
    if (!e.payload["message"].is_null()) s += ": " + e.payload["message"].get<std::string>();
    out.push_back(s);
  }
  return out;
}

inline std::size_t count_events(const std::vector<Event>& events, const std::string& name, const std::string& id) {
  std::size_t n = 0;
  for (const Event& e : events) n += e.name == name && e.payload["id"] == id ? 1 : 0;
  return n;
}

inline std::filesystem::path ffmpeg_program() {
  static const auto found = platform::find_ffmpeg({}, {});
  return found.value_or("ffmpeg");
}

// A port of 127.0.0.1 nobody listens on right now.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A 320×240 test pattern at 10 frames per second, `seconds` long, as an MP4 file.
inline bool make_clip(const std::filesystem::path& out, int seconds) {
  const std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=320x240:rate=10", "-t", std::to_string(seconds),
                                         "-pix_fmt", "yuv420p", "-c:v", "mpeg4", out.string()};
  auto child = platform::ChildProcess::spawn(ffmpeg_program(), args, {});
  if (!child) return false;
  auto code = child->wait();
  return code && *code == 0;
}

// ffmpeg serving one client a `seconds`-long MJPEG test pattern at http://127.0.0.1:<port>/cam,
// then ending.
inline std::optional<platform::ChildProcess> serve_mjpeg(int port, int seconds) {
  const std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                         "testsrc=size=320x240:rate=10", "-t", std::to_string(seconds),
                                         "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-listen", "1",
                                         "http://127.0.0.1:" + std::to_string(port) + "/cam"};
  auto child = platform::ChildProcess::spawn(ffmpeg_program(), args, {});
  if (!child) return std::nullopt;
  return std::move(*child);
}

// The RTSP server script on a port of its own choosing, with basic authentication when `user` is
// given; the port is the first line it prints.
struct RtspServer {
  std::optional<platform::ChildProcess> process;
  int port = 0;
};

inline RtspServer serve_rtsp(const std::string& path, const std::string& user, const std::string& password) {
  std::vector<std::string> args = {std::string(VELMORA_FIXTURES_DIR) + "/rtsp_server.py", "--path", path};
  if (!user.empty()) args.insert(args.end(), {"--user", user, "--password", password});
  auto child = platform::ChildProcess::spawn("/usr/bin/python3", args,
                                             {platform::Stream::kNull, platform::Stream::kPipe, platform::Stream::kNull});
  RtspServer server;
  if (!child) return server;
  std::string line;
  char c = 0;
  while (true) {
    auto n = child->read_full(std::span(&c, 1));
    if (!n || *n == 0 || c == '\n') break;
    line.push_back(c);
  }
  server.port = std::atoi(line.c_str());
  server.process = std::move(*child);
  return server;
}

}  // namespace velmora::testing
