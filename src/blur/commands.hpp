#pragma once
// Handlers of the mosaic commands (the command table maps names to them, and its rules read their
// argument records with the readers of blur/blur.hpp).
#include <filesystem>
#include <string>

#include "blur/blur.hpp"
#include "blur/video_mosaic.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
struct AppContext;
}

namespace velmora::blur {

Result<json::Json> handle_blur_scan(app::Call& call);
Result<json::Json> handle_blur_save(app::Call& call);
Result<json::Json> handle_blur_video_start(app::Call& call);
Result<json::Json> handle_blur_video_stop(app::Call& call);
// {"faces": whether the face model is installed}: the page starts with faces off without it.
Result<json::Json> handle_blur_models(app::Call& call);

// Everything blur_video_start does before its worker starts: the models, ffmpeg, the output name
// reserved and the job registered under its id. Errors are the command's reply.
struct PreparedVideo {
  jobs::PendingJob job;
  VideoJob video;
};
Result<PreparedVideo> prepare_video_job(app::AppContext& app, const std::string& id, const std::filesystem::path& input,
                                   const BlurOptions& options);

}  // namespace velmora::blur
