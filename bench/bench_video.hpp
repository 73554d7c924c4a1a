#pragma once
// What the video benchmarks share: a prepared mosaic job run as blur_video_start runs it.
#include <cstdio>
#include <string>
#include <utility>

#include "blur/commands.hpp"
#include "blur/video_mosaic.hpp"
#include "support/command_probe.hpp"
#include "util/json.hpp"

// Starts `prepared` and waits for the job's final event; false, with that event on stderr, unless
// the job ended done.
inline bool run_video_job(velmora::blur::PreparedVideo prepared, const std::string& id,
                          velmora::testing::CaptureSink& sink) {
  std::size_t events = sink.events().size();
  std::move(prepared.job).start("video mosaic", [video = std::move(prepared.video), &sink] {
    velmora::blur::video_mosaic_worker(video, sink);
  });
  velmora::json::Json last;
  while (sink.wait_for_count(++events)) {
    last = velmora::json::Json::parse(sink.events().at(events - 1).second);
    if (last["id"] == id && last["state"] != "running") break;
  }
  if (last["state"] == "done") return true;
  std::fprintf(stderr, "video job %s ended: %s\n", id.c_str(), velmora::json::dump(last).c_str());
  return false;
}
