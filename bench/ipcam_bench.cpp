// IP-camera capture under load: a 1280×720 30 fps MJPEG stream served over HTTP on 127.0.0.1 by
// ffmpeg, captured at 30 frames per second for a minute (or the seconds given) with nothing taking
// frames from the slot, as with the slowest model. Prints the share of the frames ffmpeg wrote
// that reached the FrameSlot (target: at least 97 %) and the capture thread's own CPU time against
// its ffmpeg child's, measured in the same run (target: at most 0.1×). Asserts nothing.
//
//   ipcam_bench [seconds]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "camera/ipcam/ipcam_capture.hpp"
#include "support/ipcam_sources.hpp"
#include "util/threads.hpp"

namespace {

using namespace velmora;

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double children_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

double thread_cpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ffmpeg serving 1280×720 at 30 fps for `seconds` to one client.
std::optional<platform::ChildProcess> serve(int port, int seconds) {
  const std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                         "testsrc2=size=1280x720:rate=30", "-t", std::to_string(seconds),
                                         "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-listen", "1",
                                         "http://127.0.0.1:" + std::to_string(port) + "/cam"};
  auto child = platform::ChildProcess::spawn(testing::ffmpeg_program(), args, {});
  if (!child) return std::nullopt;
  return std::move(*child);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int port = testing::free_port();
  auto server = serve(port, seconds + 30);
  if (!server) {
    std::fprintf(stderr, "ffmpeg could not start\n");
    return 1;
  }
  testing::EventLog events;
  const std::atomic<bool> fine{false};
  auto handles = std::make_shared<camera::CameraHandles>();
  const camera::CaptureInputs capture{events, "bench", "http://127.0.0.1:" + std::to_string(port) + "/cam", 30,
                                      testing::ffmpeg_program(), fine, handles};
  double capture_cpu = 0.0;
  std::thread thread = threads::start_thread("ipcam bench", [&] {
    camera::ipcam_capture_worker(capture);
    capture_cpu = thread_cpu();
  });
  // Counted from the first frame, so the time ffmpeg takes to start is not part of the minute.
  // (A first attempt may be refused while the server starts; the next one is live.)
  if (!events.wait_until([](const auto& e) {
        const auto states = testing::statuses(e, "bench");
        return std::find(states.begin(), states.end(), "live") != states.end();
      })) {
    std::fprintf(stderr, "the stream never went live\n");
  }
  const std::uint64_t written_at_start = handles->frames_written.load();
  const std::uint64_t handed_at_start = handles->frames_handed.load();
  const double children_before = children_cpu();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const std::uint64_t written = handles->frames_written.load() - written_at_start;
  const std::uint64_t handed = handles->frames_handed.load() - handed_at_start;
  handles->stop.store(true);
  camera::terminate_child(handles->child);
  thread.join();
  const double ffmpeg_cpu = children_cpu() - children_before;

  const auto states = testing::statuses(events.events(), "bench");
  std::printf("states: ");
  for (const auto& s : states) std::printf("[%s] ", s.c_str());
  std::printf("\nframes written by ffmpeg: %llu in %d s; handed to the FrameSlot: %llu (%.2f %%, target >= 97 %%)\n",
              static_cast<unsigned long long>(written), seconds, static_cast<unsigned long long>(handed),
              written ? 100.0 * static_cast<double>(handed) / static_cast<double>(written) : 0.0);
  std::printf("CPU: capture thread %.3f s, its ffmpeg child %.3f s, ratio %.4f (target <= 0.1)\n", capture_cpu,
              ffmpeg_cpu, ffmpeg_cpu > 0 ? capture_cpu / ffmpeg_cpu : 0.0);
  return 0;
}
