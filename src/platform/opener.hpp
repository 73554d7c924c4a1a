#pragma once
// Opening a file, folder or web address with the user's desktop.
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the desktop's opener for `target` and returns without waiting for it. The error text is
  // the system's description of why the program could not be started.
  virtual Result<void> open(std::string_view target) = 0;
};

// Starts `program` (found on PATH) with `target` as its one argument through posix_spawnp, never a
// shell. The child is reaped on a thread of its own; `exited`, when given, then receives its wait
// status (tests use it to know the program has finished).
class SpawnOpener final : public Opener {
 public:
  explicit SpawnOpener(std::string program = "xdg-open",
                       std::function<void(int wait_status)> exited = {});
  Result<void> open(std::string_view target) override;

 private:
  std::string program_;
  std::function<void(int)> exited_;
};

}  // namespace velmora::platform
