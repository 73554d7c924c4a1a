#pragma once
// The people counter's state: every camera's count line and tracks, shared with its counting thread.
#include "counter/counting.hpp"

namespace velmora::counter {

struct CounterState {
  CountRegistry registry;
};

}  // namespace velmora::counter
