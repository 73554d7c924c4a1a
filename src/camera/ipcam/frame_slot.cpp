#include "camera/ipcam/frame_slot.hpp"

#include <utility>

namespace velmora::camera {

void FrameSlot::put(std::string jpeg, bool replay) {
  {
    std::lock_guard lock(lock_);
    frame_ = std::move(jpeg);
    replay_ = replay;
  }
  ready_.notify_one();
}

std::optional<std::string> FrameSlot::take(std::chrono::milliseconds wait, bool* replay) {
  std::unique_lock lock(lock_);
  if (!frame_) ready_.wait_for(lock, wait);
  if (replay != nullptr) *replay = frame_ && replay_;
  return std::exchange(frame_, std::nullopt);
}

void FrameSlot::wake_all() {
  // Taking the lock orders the wake after a waiter's check of the slot, so it cannot be missed.
  { std::lock_guard lock(lock_); }
  ready_.notify_all();
}

}  // namespace velmora::camera
