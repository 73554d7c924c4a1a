#pragma once
// Helpers for driving commands in tests: an event sink that records, and a blocking call that
// waits (with a generous deadline) for the one answer of a request.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/host.hpp"
#include "util/events.hpp"
#include "util/json.hpp"

namespace velmora::testing {

class CaptureSink final : public events::EventSink {
 public:
  void emit(std::string_view event, json::Json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), json::dump(payload));
    arrived_.notify_all();
  }
  // Waits (30 s at most) until `n` events have arrived; false when they did not.
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= n; });
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A reply callback paired with the future of its one answer.
struct PendingReply {
  std::shared_ptr<std::promise<app::CommandReply>> promise =
      std::make_shared<std::promise<app::CommandReply>>();
  std::future<app::CommandReply> future = promise->get_future();

  app::ReplyCallback callback() {
    return [p = promise](app::CommandReply r) { p->set_value(std::move(r)); };
  }
  // The answer, or a failure marked "<no answer>" when none came within the deadline.
  app::CommandReply get() {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return {false, "<no answer>"};
    }
    return future.get();
  }
};

}  // namespace velmora::testing
