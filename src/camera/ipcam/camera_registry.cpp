/*
 * Keeps the running cameras by id and ends them, and counts the live camera threads. A stop sets
 * the shared flag and ends the child but does not join, so the threads may outlive their registry
 * entry; the shared handles stay valid for them. A caller that must see them gone waits on the
 * count.
 */
#include "camera/ipcam/camera_registry.hpp"

#include <fmt/format.h>

#include "util/log.hpp"

namespace velmora::camera {

namespace {

void stop_handles(CameraHandles& handles) {
  handles.stop.store(true);
  terminate_child(handles.child);
}

}  // namespace

void CameraRegistry::insert(const std::string& id, std::shared_ptr<CameraHandles> handles) {
  std::lock_guard lock(lock_);
  // Passed as a copy, so handles is still set for the replacement below when the id is taken.
  auto [it, inserted] = cameras_.try_emplace(id, handles);
  if (inserted) return;
  stop_handles(*it->second);
  it->second = std::move(handles);
}

bool CameraRegistry::stop_camera(const std::string& id) {
  {
    std::lock_guard lock(lock_);
    const auto it = cameras_.find(id);
    if (it == cameras_.end()) return false;
    const std::shared_ptr<CameraHandles> handles = std::move(it->second);
    cameras_.erase(it);
    stop_handles(*handles);
  }
  logging::log_line("INFO", logging::format_capped("CCTV 정지: {}", id));
  return true;
}

void CameraRegistry::stop_all() {
  std::unordered_map<std::string, std::shared_ptr<CameraHandles>> stopped;
  {
    std::lock_guard lock(lock_);
    stopped.swap(cameras_);
  }
  for (auto& [id, handles] : stopped) stop_handles(*handles);
}

std::vector<std::string> CameraRegistry::running() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> ids;
  ids.reserve(cameras_.size());
  for (const auto& [id, handles] : cameras_) ids.push_back(id);
  return ids;
}

void LiveThreads::enter() {
  std::lock_guard lock(lock_);
  ++count_;
  changed_.notify_all();
}

void LiveThreads::leave() {
  std::lock_guard lock(lock_);
  --count_;
  changed_.notify_all();
}

std::size_t LiveThreads::count() const {
  std::lock_guard lock(lock_);
  return count_;
}

bool LiveThreads::wait_for(std::size_t n, std::chrono::milliseconds deadline) const {
  // The test runs before the first wait, so a count already at n returns true at once.
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, deadline, [&] { return count_ == n; });
}

}  // namespace velmora::camera
