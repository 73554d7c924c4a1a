#pragma once
// The photo feature's state: the cut-out model and the subject detector (each loaded at most once
// per process), the photo the last preview decoded, and the running photo runs.
#include "cutout/cutout.hpp"
#include "photo/photo_run.hpp"
#include "util/jobs.hpp"

namespace velmora::photo {

struct PhotoState {
  cutout::FocusDetectorSlot detector;
  cutout::CutoutSlot cutout;
  PreviewCache preview_cache;
  // Last, so running jobs are stopped and joined before the models they use go away.
  jobs::JobRegistry jobs;
};

}  // namespace velmora::photo
