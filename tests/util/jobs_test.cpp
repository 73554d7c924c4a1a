/*
 * Checks the life of a background job in the registry: it is reserved under an id, started on its
 * own thread, and leaves when it ends, throws or is dropped unstarted. Stopping is cooperative,
 * through a shared flag that the work polls itself. The tests steer the threads with promises and
 * bounded polling instead of fixed pauses.
 */
#include "util/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace velmora::jobs {
namespace {

using namespace std::chrono_literals;

// Waits (without sleeping) until `done` holds, for at most ten seconds.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The condition is tested before the deadline, so it is evaluated at least once and an already
  // true one returns immediately.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(JobRegistry, StopSetsTheFlagsOfThatIdOnly) {
  JobRegistry jobs;
  const PendingJob a = jobs.add("a");
  const PendingJob b = jobs.add("b");
  const PendingJob a_again = jobs.add("a");  // an earlier job under the same id is stopped with it
  EXPECT_TRUE(jobs.stop("a"));
  EXPECT_TRUE(a.stop_flag()->load());
  EXPECT_TRUE(a_again.stop_flag()->load());
  EXPECT_FALSE(b.stop_flag()->load());
  EXPECT_FALSE(jobs.stop("A"));
  EXPECT_FALSE(jobs.stop("never"));
}

TEST(JobRegistry, AJobDroppedUnstartedLeavesTheRegistry) {
  JobRegistry jobs;
  {
    const PendingJob job = jobs.add("a");
    EXPECT_TRUE(jobs.contains("a"));
  }
  EXPECT_FALSE(jobs.contains("a"));
  EXPECT_FALSE(jobs.stop("a"));
}

TEST(JobRegistry, AddIfAbsentRefusesAnIdThatIsRegisteredUntilItLeaves) {
  JobRegistry jobs;
  {
    std::optional<PendingJob> first = jobs.add_if_absent("a");
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(jobs.add_if_absent("a").has_value()) << "pending counts as registered";
    EXPECT_TRUE(jobs.add_if_absent("b").has_value());
  }
  EXPECT_TRUE(jobs.add_if_absent("a").has_value()) << "a dropped reservation frees the id";
}

TEST(JobRegistry, AJobLeavesTheRegistryWhenItsWorkEndsEvenByThrowing) {
  JobRegistry jobs;
  std::promise<void> release;
  // The work captures this by value. A plain future cannot be copied, which a copyable callable
  // would need, whereas copies of a shared_future wait on the same state.
  std::shared_future<void> released = release.get_future().share();
  jobs.add("ok").start("ok job", [released] { released.wait(); });
  jobs.add("bad").start("bad job", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(eventually([&] { return !jobs.contains("bad"); }));
  EXPECT_TRUE(jobs.contains("ok")) << "still running";
  release.set_value();
  EXPECT_TRUE(eventually([&] { return !jobs.contains("ok"); }));
}

// A job's last word (its end event) is heard by pages that ask at once what is still running.
TEST(JobRegistry, ALastWordRunsOnceTheIdHasLeftAndNotAfterAThrow) {
  JobRegistry jobs;
  std::promise<bool> registered_at_last;
  // The last word asks the registry about its own id from inside the callback. Taking the answer
  // through a promise makes the test wait for the last word, which may still be running when the
  // id has already left.
  jobs.add("a").start("a", [] {}, [&] { registered_at_last.set_value(jobs.contains("a")); });
  EXPECT_FALSE(registered_at_last.get_future().get());

  std::atomic<bool> spoke{false};
  jobs.add("bad").start("bad", [] { throw std::runtime_error("boom"); }, [&] { spoke = true; });
  EXPECT_TRUE(eventually([&] { return !jobs.contains("bad"); }));
  jobs.shut_down();  // joins the thread, so a last word would have run by now
  EXPECT_FALSE(spoke.load());
}

TEST(JobRegistry, ShutDownStopsEveryJobAndWaitsForIt) {
  std::atomic<bool> ended{false};
  std::promise<void> started;
  PendingJob* late = nullptr;
  {
    JobRegistry jobs;
    PendingJob job = jobs.add("run");
    // The flag is taken before start consumes the job through std::move, and the work keeps its
    // own copy to poll.
    const StopFlag stop = job.stop_flag();
    std::move(job).start("run", [stop, &ended, &started] {
      started.set_value();
      eventually([&] { return stop->load(); });
      ended = true;
    });
    // Without this wait, shut_down could come before the work has begun, and the test would not
    // show that a running job is waited for.
    started.get_future().wait();
    PendingJob unstarted = jobs.add("late");
    late = &unstarted;
    jobs.shut_down();
    EXPECT_TRUE(ended.load()) << "shut_down returned before the job ended";
    bool ran = false;
    // This job was reserved before shut_down but is started after it. The start must neither run
    // the work nor leave the id registered, even though the moved-from object is still in scope.
    std::move(*late).start("late", [&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(jobs.contains("late")) << "nothing starts after shut-down";
  }
}

}  // namespace
}  // namespace velmora::jobs
