#pragma once
// The program's side of the engine host (velmora-pdf): started on first use, kept alive, started
// again after it dies. One request at a time, under the engine lock. When the host dies or runs
// out of time during a request, the request fails with a Korean reason and the host is gone; the
// next request starts a new one.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::pdf::detail {

// Reasons a request fails when the host did not answer it.
inline constexpr std::string_view kHostOutOfMemory = "PDF 처리 중 메모리 한도를 넘었습니다";
inline constexpr std::string_view kHostOutOfTime = "PDF 처리 시간이 한도를 넘었습니다";
inline constexpr std::string_view kHostCrashed = "PDF 엔진이 비정상 종료되었습니다";
inline constexpr std::string_view kHostRestarted = "PDF 엔진이 다시 시작되어 문서를 다시 열어야 합니다";

class EngineHost {
 public:
  explicit EngineHost(std::filesystem::path program) : program_(std::move(program)) {}
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  bool running() const { return pid_ > 0; }
  // Counts host starts; handles from an earlier host are stale.
  std::uint64_t generation() const { return generation_; }
  pid_t pid() const { return pid_; }
  // The first `bytes` of the pixel file shared with the host (grown when shorter), or null when it
  // cannot be mapped. Kept mapped (and remapped only to grow) until the host ends.
  std::uint8_t* pixels(std::uint64_t bytes);

  // Starts a host unless one is running; the error says why it could not start.
  Result<void> start();
  // Sends one request and waits for its reply (a frame body, status first), which stays readable
  // until the next call.
  Result<std::string_view> call(std::string_view request);
  // Ends the host (closing its socket ends its loop; it is killed if it does not go).
  void stop();

 private:
  // The host is gone: reap it and tell why.
  std::string reap(bool timed_out);

  std::filesystem::path program_;
  pid_t pid_ = -1;
  int socket_fd_ = -1;
  int pixels_fd_ = -1;
  void* pixels_map_ = nullptr;
  std::uint64_t pixels_map_size_ = 0;
  std::uint64_t generation_ = 0;
  std::string reply_;  // kept from call to call, so a page's characters reuse the last page's room
};

// The host program: beside this program, else the one this build made.
std::filesystem::path default_host_program();

}  // namespace velmora::pdf::detail
