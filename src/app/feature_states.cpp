/*
 * Keeps the stop flags of running jobs and builds the empty feature states. Stopping is
 * cooperative: stop only sets a flag shared with the worker, which ends when it next reads it.
 */
#include "app/feature_states.hpp"

namespace velmora::app {

StopFlag StopFlags::add(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  flags_[id] = flag;
  return flag;
}

bool StopFlags::stop(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto it = flags_.find(id);
  if (it == flags_.end()) return false;
  it->second->store(true);
  return true;
}

// Drops only the map's share; a worker still holding the flag can go on reading it. An unknown id
// is ignored.
void StopFlags::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (const auto it = flags_.find(id); it != flags_.end()) flags_.erase(it);
}

bool StopFlags::contains(std::string_view id) {
  std::lock_guard lock(mutex_);
  return flags_.find(id) != flags_.end();
}

FeatureStates make_feature_states() {
  FeatureStates s;
  s.cameras = std::make_unique<CameraRegistry>();
  s.counts = std::make_unique<CountRegistry>();
  s.blur = std::make_unique<BlurState>();
  s.photo = std::make_unique<PhotoState>();
  s.ready = std::make_unique<ReadyJobs>();
  s.batch = std::make_unique<BatchJobs>();
  s.phone = std::make_unique<PhoneInbox>();
  return s;
}

}  // namespace velmora::app
