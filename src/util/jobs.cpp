/*
 * Keeps a table of jobs by serial number and runs each started one on its own thread. An entry is
 * made by add() or add_if_absent(), gets its thread in start(), and is taken out by finished() on
 * that thread, which leaves the handle in a list for join_finished(). One mutex guards the table
 * and the list; threads are joined without it, because an ending job needs it to report.
 */
#include "util/jobs.hpp"

#include <algorithm>
#include <utility>

#include "util/threads.hpp"

namespace velmora::jobs {

PendingJob::PendingJob(PendingJob&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), serial_(other.serial_),
      stop_(std::move(other.stop_)) {}

// Only an unstarted job still has its registry here. The pointer is plain, so such a job must not
// outlive the registry.
PendingJob::~PendingJob() {
  if (registry_ != nullptr) registry_->drop(serial_);
}

void PendingJob::start(std::string thread_name, std::function<void()> work, std::function<void()> last) && {
  JobRegistry* registry = std::exchange(registry_, nullptr);
  if (registry != nullptr) registry->start(serial_, std::move(thread_name), std::move(work), std::move(last));
}

PendingJob JobRegistry::add(std::string id) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = next_serial_++;
  entries_.emplace(serial, Entry{std::move(id), stop, {}, false});
  return PendingJob(this, serial, std::move(stop));
}

std::optional<PendingJob> JobRegistry::add_if_absent(std::string id) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Searched and added under one lock, so of two callers with the same new id only one gets a job.
  if (std::ranges::any_of(entries_, [&id](const auto& e) { return e.second.id == id; })) return std::nullopt;
  const std::uint64_t serial = next_serial_++;
  entries_.emplace(serial, Entry{std::move(id), stop, {}, false});
  return PendingJob(this, serial, std::move(stop));
}

bool JobRegistry::stop(std::string_view id) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (auto& [serial, entry] : entries_) {
    if (entry.id != id) continue;
    entry.stop->store(true);
    found = true;
  }
  return found;
}

bool JobRegistry::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(entries_, [id](const auto& e) { return e.second.id == id; });
}

void JobRegistry::start(std::uint64_t serial, std::string thread_name, std::function<void()> work,
                        std::function<void()> last) {
  // May wait for the `last` of an ended job, whose thread is already in the list; `last` must
  // therefore not start a job here.
  join_finished();
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(serial);
  if (it == entries_.end()) return;
  if (closed_) {
    // The PendingJob has already let go of its entry and will not drop it.
    entries_.erase(it);
    return;
  }
  // The thread reports its end under the lock, so it cannot finish before its entry holds it.
  try {
    it->second.thread = threads::start_thread(std::move(thread_name), [this, serial, work = std::move(work),
                                                                     last = std::move(last)] {
      {
        // A destructor runs on return and on throw alike, and this scope closes before `last` is
        // called.
        struct Finish {
          JobRegistry* registry;
          std::uint64_t serial;
          ~Finish() { registry->finished(serial); }
        } finish{this, serial};
        work();
      }
      // The thread now waits in the finished list, joined by the next start or at shut-down.
      if (last) last();
    });
  } catch (...) {
    entries_.erase(it);
    throw;
  }
  it->second.running = true;
}

void JobRegistry::drop(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  entries_.erase(serial);
}

void JobRegistry::finished(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(serial);
  if (it == entries_.end()) return;
  // A thread cannot join itself, so its handle is left for another. Once shut_down() has taken the
  // handle, an empty one is listed, hence the joinable() test.
  ended_.push_back(std::move(it->second.thread));
  entries_.erase(it);
}

void JobRegistry::join_finished() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (std::thread& t : ended) {
    if (t.joinable()) t.join();
  }
}

void JobRegistry::shut_down() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the stop flags, so no start() can slip in a new thread after the
    // entries are gone through.
    closed_ = true;
    for (auto& [serial, entry] : entries_) {
      entry.stop->store(true);
      if (entry.running) running.push_back(std::move(entry.thread));
    }
  }
  for (std::thread& t : running) {
    if (t.joinable()) t.join();
  }
  join_finished();
}

}  // namespace velmora::jobs
