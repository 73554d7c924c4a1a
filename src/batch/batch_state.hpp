#pragma once
// The batch feature's state: the running jobs by id, each with its cancel flag. An id is in it
// from the moment start or resume reserves it until its runner has sent its last event.
#include "util/jobs.hpp"

namespace velmora::batch {

struct BatchJobs {
  jobs::JobRegistry jobs;
};

}  // namespace velmora::batch
