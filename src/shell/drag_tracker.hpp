#pragma once
// Turns the window system's drag signals into the page's four drop events. The dragged paths are
// only known once the data arrives, so the first motion asks for it and "enter" follows with the
// paths. The window system reports "leave" just before a drop as well; that leave is held until
// flush_leave() and dropped when the drop comes.
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace velmora::shell {

class DragTracker {
 public:
  explicit DragTracker(PageBridge& bridge) : bridge_(bridge) {}

  // The pointer moved over the window. True when the host must now ask for the dragged data.
  bool motion(double x, double y);
  // The pointer left (or a drop is about to follow). The host calls flush_leave() soon after.
  void leave();
  void flush_leave();
  // The user dropped; the host asks for the dragged data.
  void drop(double x, double y);
  // The dragged data asked for by motion() or drop() arrived.
  void data(const std::vector<std::string>& paths);
  // A drop is waiting for its data (the host then finishes the drag).
  bool awaiting_drop() const { return awaiting_ == Awaiting::kDrop; }

 private:
  enum class Awaiting { kNothing, kEnter, kDrop };

  PageBridge& bridge_;
  bool dragging_ = false;
  bool leave_held_ = false;
  Awaiting awaiting_ = Awaiting::kNothing;
  double x_ = 0;
  double y_ = 0;
};

}  // namespace velmora::shell
