#pragma once
// The AI-ready feature's state: the running conversion runs by their ids, and every id a run was
// started under (a stop request for a run that has ended still finds it).
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "util/jobs.hpp"

namespace velmora::ready {

struct ReadyState {
  void remember(const std::string& id) {
    std::lock_guard lock(mutex);
    ids.insert(id);
  }
  bool known(std::string_view id) {
    std::lock_guard lock(mutex);
    return ids.contains(std::string(id));
  }

  std::mutex mutex;
  std::set<std::string> ids;
  // Last, so running jobs are stopped and joined before anything they use goes away.
  jobs::JobRegistry jobs;
};

}  // namespace velmora::ready
