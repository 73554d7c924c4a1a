#pragma once
// Where events for the page go. Features hand over the payload as a JSON value; the host writes it
// out once, with the project's number rules, when it delivers the event.
#include <string_view>

#include "util/json.hpp"

namespace velmora::events {

// emit() may be called from any thread and must not block for long.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, json::Json payload) = 0;
};

}  // namespace velmora::events
