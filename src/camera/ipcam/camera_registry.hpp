#pragma once
// The running IP cameras by id. The map holds only running cameras; stopping one sets its stop flag
// and ends its ffmpeg child, after which both of its threads end by themselves. Lock order: the
// registry, then a camera's child slot; the camera threads never take the registry lock.
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "camera/ipcam/ipcam_capture.hpp"

namespace velmora::camera {

class CameraRegistry {
 public:
  // Registers a started camera. An entry already under `id` is stopped first, under the lock, so
  // a pair of threads is never left running untracked.
  void insert(const std::string& id, std::shared_ptr<CameraHandles> handles);
  // Removes and stops the camera; logs "CCTV 정지: {id}". False when it was not running.
  bool stop_camera(const std::string& id);
  // Removes every camera, then stops them outside the lock. No log line.
  void stop_all();
  std::vector<std::string> running() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<CameraHandles>> cameras_;
};

// The camera threads alive now, so a stop or a restart can be seen to end them.
class LiveThreads {
 public:
  void enter();
  void leave();
  std::size_t count() const;
  // Waits until exactly `n` threads are alive; false when `deadline` passed first.
  bool wait_for(std::size_t n, std::chrono::milliseconds deadline) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::size_t count_ = 0;
};

}  // namespace velmora::camera
