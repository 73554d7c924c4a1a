#pragma once
// Where commands run: one serial thread for direct commands (they never overlap), and a blocking
// pool for task commands (any number in flight; threads are added as work arrives).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::app {

using Job = std::function<void()>;

// Runs jobs one after the other, in the order given, on one thread.
class SerialExecutor {
 public:
  SerialExecutor();
  // Runs what was queued before, then ends the thread.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void submit(Job job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool closing_ = false;
  std::thread thread_;
};

// Runs each job on an idle thread, starting a new one when none is idle (up to `max_threads`,
// after which jobs wait their turn). Idle threads stay for a while and then end.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  // Finishes the queued jobs, then joins every thread.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(Job job);

 private:
  void worker();
  void reap_finished();  // under mutex_

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool closing_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads that ended while idle, joined on next submit
};

}  // namespace velmora::app
