#pragma once
// Jobs that run on threads of their own (a photo run, a video mosaic, ...), by the id the page
// chose. The registry owns their threads: an id leaves the registry when its job ends, and when the
// registry goes away every job is told to stop and is joined, so no job outlives what it uses.
//
// A job is registered first (PendingJob: its stop flag exists and stop() finds it) and started
// later, after the command that made it has answered; a pending job that is dropped unstarted
// leaves the registry at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::jobs {

// Read by a job between units of work; set by stop() and at shutdown.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

class JobRegistry;

class PendingJob {
 public:
  PendingJob(PendingJob&& other) noexcept;
  PendingJob& operator=(PendingJob&&) = delete;
  PendingJob(const PendingJob&) = delete;
  ~PendingJob();

  const StopFlag& stop_flag() const { return stop_; }

  // Runs `work` on a thread the registry owns; the id is removed when `work` returns (or throws,
  // which is logged as a panic of that thread). Nothing starts once the registry has shut down.
  // `last`, when given, runs on that thread after the id has left the registry (not after a throw):
  // a job's last word, such as its end event, so whoever hears it finds the job no longer running.
  void start(std::string thread_name, std::function<void()> work, std::function<void()> last = {}) &&;

 private:
  friend class JobRegistry;
  PendingJob(JobRegistry* registry, std::uint64_t serial, StopFlag stop)
      : registry_(registry), serial_(serial), stop_(std::move(stop)) {}

  JobRegistry* registry_;  // null once started or moved from
  std::uint64_t serial_;
  StopFlag stop_;
};

class JobRegistry {
 public:
  JobRegistry() = default;
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;
  ~JobRegistry() { shut_down(); }

  // A new job under `id` with a clear stop flag. An earlier job with the same id keeps running and
  // is stopped together with it.
  PendingJob add(std::string id);

  // As add(), unless a job under `id` is registered (pending or running): then nothing, so two
  // runs never share what the id names.
  std::optional<PendingJob> add_if_absent(std::string id);

  // Sets the stop flag of every job under `id`; false when none is registered.
  bool stop(std::string_view id);

  bool contains(std::string_view id) const;

  // Stops every job and waits for their threads; later jobs are not started.
  void shut_down();

 private:
  friend class PendingJob;
  struct Entry {
    std::string id;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
    bool running = false;
  };

  void start(std::uint64_t serial, std::string thread_name, std::function<void()> work, std::function<void()> last);
  void drop(std::uint64_t serial);
  void finished(std::uint64_t serial);
  // Joins the threads of jobs that have ended; called without the lock held.
  void join_finished();

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::vector<std::thread> ended_;  // threads whose job has returned, still to be joined
  std::uint64_t next_serial_ = 1;
  bool closed_ = false;
};

}  // namespace velmora::jobs
