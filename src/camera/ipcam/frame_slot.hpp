#pragma once
// The newest frame of one camera, handed from its capture thread to its counting thread. It holds
// one JPEG at most: a frame not taken yet is replaced by a newer one, so a slow model only lowers
// the analysed frame rate and never adds delay.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace velmora::camera {

class FrameSlot {
 public:
  // Replaces any frame not taken yet and wakes one waiter. `replay`: a looping video's frame after
  // its first pass, shown but not counted again.
  void put(std::string jpeg, bool replay = false);
  // Takes the frame out, leaving the slot empty. When there is none, waits once (at most `wait`,
  // whatever wakes it) and takes what is there then; `replay` gets that frame's mark.
  std::optional<std::string> take(std::chrono::milliseconds wait, bool* replay = nullptr);
  // Wakes every waiter: the capture thread ends.
  void wake_all();

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::optional<std::string> frame_;
  bool replay_ = false;
};

}  // namespace velmora::camera
