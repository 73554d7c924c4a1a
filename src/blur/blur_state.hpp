#pragma once
// The mosaic feature's state: its models, loaded on first use, and its running video jobs by the id
// the page chose.
#include "blur/engines.hpp"
#include "util/jobs.hpp"

namespace velmora::blur {

struct BlurState {
  EnginesSlot engines;
  // Last, so running jobs are stopped and joined before the models they use go away.
  jobs::JobRegistry video_jobs;
};

}  // namespace velmora::blur
