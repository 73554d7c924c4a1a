#pragma once
// The AI-ready feature's state: the running conversion runs by their ids.
#include "util/jobs.hpp"

namespace velmora::ready {

struct ReadyState {
  jobs::JobRegistry jobs;
};

}  // namespace velmora::ready
