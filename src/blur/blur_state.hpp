#pragma once
// The mosaic feature's state: its running video jobs by the id the page chose.
#include "util/jobs.hpp"

namespace velmora::blur {

struct BlurState {
  jobs::JobRegistry video_jobs;
};

}  // namespace velmora::blur
