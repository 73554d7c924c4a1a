#pragma once
// The table feature's state: the scans under way, by the path they read, each with its stop flag.
// `table_stop` sets the flags of a path; a scan reads its own between pages.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::table {

class TableState {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // A scan of `path` begins: its flag, until end().
  Flag begin(const std::string& path) {
    std::lock_guard lock(mutex_);
    Flag flag = std::make_shared<std::atomic<bool>>(false);
    scans_[path].push_back(flag);
    return flag;
  }
  void end(const std::string& path, const Flag& flag) {
    std::lock_guard lock(mutex_);
    const auto found = scans_.find(path);
    if (found == scans_.end()) return;
    std::erase(found->second, flag);
    if (found->second.empty()) scans_.erase(found);
  }
  // Stops every scan of `path` under way; false when there is none.
  bool stop(std::string_view path) {
    std::lock_guard lock(mutex_);
    const auto found = scans_.find(std::string(path));
    if (found == scans_.end()) return false;
    for (const Flag& flag : found->second) flag->store(true);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Flag>> scans_;
};

}  // namespace velmora::table
