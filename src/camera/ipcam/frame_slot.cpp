#include "camera/ipcam/frame_slot.hpp"

#include <utility>

namespace velmora::camera {

void FrameSlot::put(std::string jpeg) {
  {
    std::lock_guard lock(lock_);
    frame_ = std::move(jpeg);
  }
  ready_.notify_one();
}

std::optional<std::string> FrameSlot::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(lock_);
  if (!frame_) ready_.wait_for(lock, wait);
  return std::exchange(frame_, std::nullopt);
}

void FrameSlot::wake_all() {
  // Taking the lock orders the wake after a waiter's check of the slot, so it cannot be missed.
  { std::lock_guard lock(lock_); }
  ready_.notify_all();
}

}  // namespace velmora::camera
