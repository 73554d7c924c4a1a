#pragma once
// The folder watch's threads, joined when the application ends, and the lock that lets one pass
// run at a time in the process (a new watch waits for the last pass of the one it replaced); and
// the running watch as the ledger state holds it: its status, shared with the watch thread,
// and the handle whose drop stops it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "util/jobs.hpp"
#include "util/json.hpp"

namespace velmora::ledger {

inline constexpr std::size_t kRecentLines = 30;

// What the watch reports: the reply of its commands and the payload of "watch-update".
struct WatchStatus {
  bool running = true;
  std::string dir;
  std::optional<std::string> publish_dir;
  std::uint64_t processed = 0;
  std::uint64_t failed = 0;
  std::string blocked;
  std::deque<std::string> recent;  // newest first, at most kRecentLines
};
json::Json watch_status_to_json(const WatchStatus& status);

// The status shared by the commands and the watch thread, behind its own lock.
struct SharedWatchStatus {
  std::mutex mutex;
  WatchStatus status;
  WatchStatus snapshot() {
    const std::lock_guard lock(mutex);
    return status;
  }
};

// The running watch as the application keeps it; dropping it sets its stop flag.
class WatchHandle {
 public:
  WatchHandle(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<SharedWatchStatus> status)
      : stop_(std::move(stop)), status_(std::move(status)) {}
  WatchHandle(WatchHandle&&) noexcept = default;
  WatchHandle& operator=(WatchHandle&& other) noexcept {
    if (this != &other) {
      if (stop_) stop_->store(true);
      stop_ = std::move(other.stop_);
      status_ = std::move(other.status_);
    }
    return *this;
  }
  ~WatchHandle() {
    if (stop_) stop_->store(true);
  }
  SharedWatchStatus& status() { return *status_; }
  void stop() { stop_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<SharedWatchStatus> status_;
};

// The running watch as its commands hold it.
struct WatchSlot {
  std::mutex mutex;
  std::optional<WatchHandle> handle;
};

struct LedgerState {
  // The running folder watch, if any. First, so it is dropped after the watch threads are joined.
  WatchSlot watch;
  // Held for one whole e-tax-invoice import, by the command and by the folder watch alike.
  std::mutex tax_invoice_import;
  std::mutex pass_mutex;
  // Last, so it is destroyed first: its threads are joined while the lock still exists.
  jobs::JobRegistry watch_jobs;
};

}  // namespace velmora::ledger
