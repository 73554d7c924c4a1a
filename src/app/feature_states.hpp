#pragma once
// The feature states registered at start, in this order: CameraRegistry, CountRegistry, BlurState,
// PhotoState, ReadyJobs, BatchJobs, PhoneInbox. Each guards its own maps and slots; the feature
// that owns a state adds its slots here.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cutout/cutout.hpp"

namespace velmora::app {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Running jobs by the id the page chose, each with the stop flag its worker reads between units
// of work.
class StopFlags {
 public:
  // A new, clear flag under `id`, replacing the flag of an earlier job with that id.
  StopFlag add(const std::string& id);
  // Sets the flag of `id`; false when no job has that id. Entries are not removed.
  bool stop(std::string_view id);
  void remove(std::string_view id);
  bool contains(std::string_view id);

 private:
  std::mutex mutex_;
  std::map<std::string, StopFlag, std::less<>> flags_;
};

// Running IP cameras by camera id.
struct CameraRegistry {
  std::mutex mutex;
};

// Live people counters by camera id.
struct CountRegistry {
  std::mutex mutex;
};

// Mosaic models (loaded on first use) and the running video jobs.
struct BlurState {
  std::mutex engines_mutex;
  StopFlags video_jobs;
};

// The cut-out model and the subject detector (each loaded once), and the running photo runs.
struct PhotoState {
  cutout::FocusDetectorSlot detector;
  cutout::CutoutSlot cutout;
  StopFlags jobs;
};

struct ReadyJobs {
  StopFlags jobs;
};

struct BatchJobs {
  StopFlags jobs;
};

// The running phone upload server.
struct PhoneInbox {
  std::mutex mutex;
};

struct FeatureStates {
  std::unique_ptr<CameraRegistry> cameras;
  std::unique_ptr<CountRegistry> counts;
  std::unique_ptr<BlurState> blur;
  std::unique_ptr<PhotoState> photo;
  std::unique_ptr<ReadyJobs> ready;
  std::unique_ptr<BatchJobs> batch;
  std::unique_ptr<PhoneInbox> phone;
};

// The seven states, created empty in their registration order.
FeatureStates make_feature_states();

}  // namespace velmora::app
