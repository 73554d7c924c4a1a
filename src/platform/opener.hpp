#pragma once
// Opening a file, folder or web address with the user's desktop.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the desktop's opener for `target`. The error text is the system's description of why the
  // program could not be started, or of how it failed when it ended with an error soon after.
  virtual Result<void> open(std::string_view target) = 0;
};

// Starts `program` (found on PATH) with `target` as its one argument through posix_spawnp, never a
// shell. Its exit is awaited for at most `wait`: a non-zero exit within it is the error; a program
// still running then counts as opened. The child is reaped on a thread of its own; `exited`, when
// given, then receives its wait status (tests use it to know the program has finished).
class SpawnOpener final : public Opener {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{5000};
  explicit SpawnOpener(std::string program = "xdg-open", std::function<void(int wait_status)> exited = {},
                       std::chrono::milliseconds wait = kDefaultWait);
  Result<void> open(std::string_view target) override;

 private:
  std::string program_;
  std::function<void(int)> exited_;
  std::chrono::milliseconds wait_;
};

}  // namespace velmora::platform
