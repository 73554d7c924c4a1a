/*
 * Checks how toolkit drag callbacks become enter, over, drop and leave events for the page. Paths
 * arrive separately from pointer movement, so motion returns true while they are still needed and
 * data then releases the pending event. A leave is held until flush_leave, because one also comes
 * just before a drop. The events pass through a real PageBridge into DropLog.
 */
#include "shell/drag_tracker.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace velmora::shell {
namespace {

class NoDialogs final : public DialogHost {
 public:
  void show(DialogOptions, app::ReplyCallback reply) override { reply({true, "null"}); }
};

// Records "type:paths" for every drop event the page receives.
class DropLog final : public PageChannel {
 public:
  void deliver(std::string message) override {
    const auto m = json::Json::parse(message);
    std::string entry = m["payload"]["type"].get<std::string>();
    for (const auto& p : m["payload"]["paths"]) entry += ":" + p.get<std::string>();
    events.push_back(entry);
  }
  std::vector<std::string> events;
};

class DragTrackerTest : public ::testing::Test {
 protected:
  DragTrackerTest() {
    // The listener must be registered before any drag starts, because the bridge does not hold
    // drag events for later listeners.
    bridge.request("plugin:event|listen", {"main", "main", true, ""}, R"({"event":"velmora://drag-drop","handler":1})",
                   false, [](app::CommandReply) {});
  }
  NoDialogs dialogs;
  DropLog page;
  PageBridge bridge{dialogs, page};
  DragTracker drags{bridge};
};

TEST_F(DragTrackerTest, EnterCarriesThePathsThenOverAndDrop) {
  EXPECT_TRUE(drags.motion(1, 1));
  EXPECT_TRUE(page.events.empty());
  drags.data({"/a.jpg", "/b.png"});
  EXPECT_FALSE(drags.motion(2, 2));
  // The held leave is cancelled by the drop, so the flush further down sends nothing. The drop
  // event itself waits for the second delivery of paths.
  drags.leave();  // sent just before the drop
  drags.drop(3, 3);
  EXPECT_TRUE(drags.awaiting_drop());
  drags.data({"/a.jpg", "/b.png"});
  drags.flush_leave();
  EXPECT_EQ(page.events, (std::vector<std::string>{"enter:/a.jpg:/b.png", "over", "drop:/a.jpg:/b.png"}));

  // The next drag starts again with "enter".
  EXPECT_TRUE(drags.motion(1, 1));
}

TEST_F(DragTrackerTest, LeavingWithoutDropSendsLeaveOnce) {
  drags.motion(1, 1);
  drags.data({"/a.jpg"});
  drags.leave();
  drags.flush_leave();
  // The first flush used up the held leave, so this one must add nothing.
  drags.flush_leave();
  EXPECT_EQ(page.events, (std::vector<std::string>{"enter:/a.jpg", "leave"}));
  EXPECT_TRUE(drags.motion(1, 1));
}

TEST_F(DragTrackerTest, ComingBackBeforeTheHeldLeaveIsSentKeepsTheDrag) {
  drags.motion(1, 1);
  drags.data({"/a.jpg"});
  drags.leave();
  // False means the paths from the first enter are still valid: the drag goes on with "over" and
  // needs no second "enter".
  EXPECT_FALSE(drags.motion(2, 2));
  drags.flush_leave();
  EXPECT_EQ(page.events, (std::vector<std::string>{"enter:/a.jpg", "over"}));
}

}  // namespace
}  // namespace velmora::shell
