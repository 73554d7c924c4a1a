#pragma once
// The video mosaic: one job per video on a thread of its own. ffmpeg runs three ways (a probe, a
// decoder writing raw RGB frames to us, an encoder reading the mosaicked frames from us); every
// frame is searched for faces, every third for people and plates, and the job ends with exactly one
// final "blur-progress" event.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blur/blur.hpp"
#include "blur/engines.hpp"
#include "util/events.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"

namespace velmora::blur {

inline constexpr std::string_view kBlurProgressEvent = "blur-progress";

struct BlurProgress {
  std::string id;
  std::string state;  // "running", "done", "stopped" or "error"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> out;    // with "done"
  std::optional<std::string> error;  // with "error"
};

// Keys in the order id, state, done, total, out, error.
json::Json blur_progress_json(const BlurProgress& progress);
void emit_blur_progress(events::EventSink& sink, const BlurProgress& progress);

// Where the finished video goes: a folder held open and the name the video takes there (free until
// the finished video is renamed to it), and the hidden file the command reserved, made exclusively
// and kept open. The encoder writes that very file through the descriptor it inherits, so no name
// can be swapped under it.
struct VideoOutput {
  files::Folder folder;
  std::string name;
  std::string pending_name;
  std::shared_ptr<const files::Fd> pending;

  std::filesystem::path path() const { return folder.shown(name); }
};

struct VideoJob {
  std::filesystem::path ffmpeg;
  std::filesystem::path input;
  VideoOutput output;
  std::string id;
  std::shared_ptr<const BlurEngines> engines;
  jobs::StopFlag stop;
  BlurOptions options;
  // The process-wide fine-detection flag, read at each people-and-plates search; outlives the job.
  const std::atomic<bool>* fine_detection = nullptr;
  // Told the spots of each frame as it is written (frame index from 0); for measuring a job.
  std::function<void(std::uint64_t frame, const std::vector<Spot>& spots)> on_frame;
};

// Runs the job to its end: the output file or nothing, one final event, one log line unless stopped.
void video_mosaic_worker(const VideoJob& job, events::EventSink& sink);

}  // namespace velmora::blur
