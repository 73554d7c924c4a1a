#pragma once
// The folder watch's threads, joined when the application ends, and the lock that lets one pass
// run at a time in the process (a new watch waits for the last pass of the one it replaced).
#include <mutex>

#include "util/jobs.hpp"

namespace velmora::ledger {

struct LedgerState {
  std::mutex pass_mutex;
  // Last, so it is destroyed first: its threads are joined while the lock still exists.
  jobs::JobRegistry watch_jobs;
};

}  // namespace velmora::ledger
