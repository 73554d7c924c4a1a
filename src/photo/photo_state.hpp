#pragma once
// The photo feature's state: the cut-out model and the subject detector (each loaded at most once
// per process) and the running photo runs.
#include "cutout/cutout.hpp"
#include "util/jobs.hpp"

namespace velmora::photo {

struct PhotoState {
  cutout::FocusDetectorSlot detector;
  cutout::CutoutSlot cutout;
  // Last, so running jobs are stopped and joined before the models they use go away.
  jobs::JobRegistry jobs;
};

}  // namespace velmora::photo
