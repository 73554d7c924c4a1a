/*
 * Keeps the state of one drag between the host's calls: motion() and drop() record which data is
 * awaited, and data() sends the matching event once.
 */
#include "shell/drag_tracker.hpp"

#include <utility>

namespace velmora::shell {

bool DragTracker::motion(double x, double y) {
  leave_held_ = false;
  x_ = x;
  y_ = y;
  if (!dragging_) {
    dragging_ = true;
    awaiting_ = Awaiting::kEnter;
    return true;
  }
  bridge_.drag_event("over", {}, x, y);
  return false;
}

void DragTracker::leave() { leave_held_ = dragging_; }

void DragTracker::flush_leave() {
  // A motion or drop since leave() has cleared the flag, and then nothing is sent. Otherwise the
  // drag ends here and data still on its way is ignored.
  if (!std::exchange(leave_held_, false)) return;
  dragging_ = false;
  awaiting_ = Awaiting::kNothing;
  bridge_.drag_event("leave", {}, x_, y_);
}

void DragTracker::drop(double x, double y) {
  leave_held_ = false;
  x_ = x;
  y_ = y;
  awaiting_ = Awaiting::kDrop;
}

void DragTracker::data(const std::vector<std::string>& paths) {
  switch (std::exchange(awaiting_, Awaiting::kNothing)) {
    case Awaiting::kEnter:
      bridge_.drag_event("enter", paths, x_, y_);
      break;
    case Awaiting::kDrop:
      dragging_ = false;
      bridge_.drag_event("drop", paths, x_, y_);
      break;
    case Awaiting::kNothing:
      break;
  }
}

}  // namespace velmora::shell
