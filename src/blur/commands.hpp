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

namespace velmora::command {
class Call;
struct AppContext;
}

namespace velmora::blur {

Result<json::Json> handle_blur_scan(command::Call& call);
Result<json::Json> handle_blur_save(command::Call& call);
Result<json::Json> handle_blur_video_start(command::Call& call);
Result<json::Json> handle_blur_video_stop(command::Call& call);
// {"faces": whether the face model is installed}: the page starts with faces off without it.
Result<json::Json> handle_blur_models(command::Call& call);

// Everything blur_video_start does before its worker starts: the models, ffmpeg, the output name
// reserved and the job registered under its id. Errors are the command's reply.
struct PreparedVideo {
  jobs::PendingJob job;
  VideoJob video;
};
Result<PreparedVideo> prepare_video_job(command::AppContext& app, const std::string& id, const std::filesystem::path& input,
                                   const BlurOptions& options);

}  // namespace velmora::blur
