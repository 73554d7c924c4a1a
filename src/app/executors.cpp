/*
 * Runs queued jobs on threads of its own, either strictly in order or side by side. In both
 * executors submit adds to the queue under the mutex and wakes a thread, which takes a job under
 * the lock but runs it unlocked, so jobs may submit more. Closing only ends a thread once the
 * queue is empty.
 */
#include "app/executors.hpp"

#include <algorithm>
#include <chrono>

#include "util/threads.hpp"

namespace velmora::app {

namespace {

constexpr auto kIdleKeepAlive = std::chrono::seconds(10);

// A job that throws must not take its executor down with it.
void run_guarded(const Job& job, const char* name) {
  try {
    job();
  } catch (...) {
    threads::log_current_exception(name, std::source_location::current());
  }
}

}  // namespace

// The loop may start at once, so thread_ has to stay the last member: the mutex, queue and flag it
// uses are then already built.
SerialExecutor::SerialExecutor() : thread_(threads::start_thread("command thread", [this] { loop(); })) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialExecutor::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // An empty queue after the wait means closing; jobs still queued at that point are run
      // first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(job, "command thread");
  }
}

// Zero becomes one, since a pool without threads would never run a job.
BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // Threads that ended on their own are joined here as well; none is added once closing.
  {
    std::lock_guard lock(mutex_);
    // Joined outside the lock, because each worker needs the mutex to take its last jobs and
    // leave.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void BlockingPool::submit(Job job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A woken thread counts as idle until it has the lock again. With one idle thread and two jobs
  // queued, 1 >= 2 fails and a second thread is started.
  if (idle_ >= queue_.size() || live_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  reap_finished();
  ++live_;
  // The new worker blocks on the mutex until submit returns, so its handle is stored before its id
  // can reach finished_.
  threads_.push_back(threads::start_thread("blocking pool", [this] { worker(); }));
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (closing_) break;
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, kIdleKeepAlive, [&] { return closing_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded(job, "blocking pool");
    lock.lock();
  }
  // Done under the same lock as the decision to leave, so submit never counts on a thread that is
  // going.
  --live_;
  finished_.push_back(std::this_thread::get_id());
}

void BlockingPool::reap_finished() {
  // Each of these has left worker() and only returns now, so the join is immediate.
  for (const auto id : finished_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();
    threads_.erase(it);
  }
  finished_.clear();
}

}  // namespace velmora::app
