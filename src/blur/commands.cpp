/*
 * Answers the page's mosaic commands: scanning a picture, saving a mosaicked copy, starting and
 * stopping a video job, and telling whether a face model is present. Scanning and video start take
 * their models from the one slot in BlurState, so whichever comes first loads them for both.
 * Saving loads none, because the spots come back from the page inside the photo. A video start
 * does all its preparation before replying, so failures there reach the page as the command's
 * answer, and only the finished VideoJob goes to the worker. The id the page chose links a start
 * to a later stop.
 */
#include "blur/commands.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "blur/blur.hpp"
#include "blur/blur_state.hpp"
#include "blur/scan.hpp"
#include "blur/video_mosaic.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/save_path.hpp"
#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "engine/models_dir.hpp"
#include "platform/ffmpeg.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::blur {

Result<json::Json> handle_blur_scan(command::Call& call) {
  const std::string path = call.args().text("path");
  const BlurOptions& options = call.args().record<BlurOptions>("options");
  command::AppContext& app = call.app();
  // The first scan after start-up waits here for the models (the face model only when faces are
  // asked for); a failed load is answered unlogged.
  auto engines = load_blur_engines(app.features.get<BlurState>().engines, engine::ModelsDir::fixed(app.models_dir),
                                   engine::app_state(app).cpu_only_flag.load(), options.faces);
  if (!engines) return std::move(engines).take_error();
  // The fine detection setting is read once here, so changing it during a scan doesn't affect that
  // scan. A video job gets a pointer to the same setting instead.
  auto photo = logging::log_command_error("모자이크 찾기",
                                          blur_scan_task(**engines, path, options, engine::app_state(app).fine_detection.load()));
  if (!photo) return std::move(photo).take_error();
  return photo_json(*photo);
}

Result<json::Json> handle_blur_save(command::Call& call) {
  const Photo& photo = call.args().record<Photo>("photo");
  // Checked before a name is reserved, so a bad path leaves no file behind.
  if (auto fault = files::path_text_fault(photo.path)) return fail(std::move(*fault));
  const std::optional<std::string> given = call.args().text_or_null("out");
  // A blank `out` counts as none: "  " leads to the default folder. Any other text is used as
  // given, without trimming.
  const bool explicit_out = given && !text::trim(*given).empty();
  std::optional<command::SavePlace> place;
  if (!explicit_out) {
    auto reserved = command::resolve_save_path(call.app().paths, "모자이크", mosaic_output_name(photo.name));
    if (!reserved) return std::move(reserved).take_error();
    place = std::move(*reserved);
  }
  // The default folder is written through the folder held open, never through a link put there.
  const std::filesystem::path out = place ? place->reach() : std::filesystem::path(*given);
  auto saved = logging::log_command_error("모자이크 저장", blur_save_task(photo, out));
  if (!saved) {
    // The name we reserved must not stay behind as an empty file.
    if (place) {
      // Only a name reserved here is removed; a path the caller chose may be a file that existed
      // before. The error_code form keeps a failed removal from throwing, so the save's own error
      // is what gets reported.
      std::error_code ec;
      std::filesystem::remove(out, ec);
    }
    return std::move(saved).take_error();
  }
  // The file was written through `reach()`, but the page is shown the ordinary path of the place.
  return json::Json(place ? place->path().string() : std::move(*saved));
}

// The order matters: the steps that can fail come first, the output is reserved last among them,
// and the job is registered after that. No error return therefore leaves a reserved output or a
// registered job behind.
Result<PreparedVideo> prepare_video_job(command::AppContext& app, const std::string& id, const std::filesystem::path& input,
                                        const BlurOptions& options) {
  BlurState& state = app.features.get<BlurState>();
  auto engines = load_blur_engines(state.engines, engine::ModelsDir::fixed(app.models_dir),
                                   engine::app_state(app).cpu_only_flag.load(), options.faces);
  if (!engines) return std::move(engines).take_error();
  // Refused before any frame is written: a video without its plates hidden must not look done.
  if (auto missing = missing_search_model(**engines, options.plates, options.people)) return fail(missing->display());
  const auto app_data = command::app_data_dir(app.paths);
  if (!app_data) return fail(app_data.error());
  auto ffmpeg = platform::find_ffmpeg(*app_data, app.models_dir);
  if (!ffmpeg) return fail("영상 처리 도구(ffmpeg)가 없어요 — 다시 설치해 주세요");
  std::filesystem::path name(mosaic_output_name(input.filename().string()));
  // The name helper yields only picture extensions or mp4, so the extension is forced: "clip.mov"
  // first becomes "clip_모자이크.jpg", then "clip_모자이크.mp4".
  name.replace_extension("mp4");
  // The video is made under a hidden name and takes its own only when it is finished.
  auto output = command::reserve_pending_save_path(app.paths, "모자이크", name.string());
  if (!output) return std::move(output).take_error();

  jobs::PendingJob job = state.video_jobs.add(id);
  // The job shares ownership of its engines, so replacing the slot's set doesn't take them away.
  // Fine detection is passed by address, so the app state must outlive the worker.
  VideoJob video{std::move(*ffmpeg),
                 input,
                 {std::move(output->place.folder), std::move(output->place.name), std::move(output->pending_name),
                  std::move(output->pending)},
                 id,
                 std::move(*engines),
                 job.stop_flag(),
                 options,
                 &engine::app_state(app).fine_detection,
                 {}};
  return PreparedVideo{std::move(job), std::move(video)};
}

Result<json::Json> handle_blur_video_start(command::Call& call) {
  command::AppContext& app = call.app();
  auto prepared = prepare_video_job(app, call.args().text("id"), std::filesystem::path(call.args().text("path")),
                                    call.args().record<BlurOptions>("options"));
  if (!prepared) return std::move(prepared).take_error();
  // Read before `prepared->video` is moved into the closure below.
  const std::string shown = prepared->video.output.path().string();
  // The closure owns the whole video job; only the event sink is held by reference and has to
  // outlive the worker.
  call.start_after_reply(std::move(prepared->job), "video mosaic",
                         [video = std::move(prepared->video), &sink = app.events] { video_mosaic_worker(video, sink); });
  return json::Json(shown);
}

Result<json::Json> handle_blur_models(command::Call& call) {
  json::Json reply = json::Json::object();
  // Looks only for the file and loads nothing, so true doesn't promise that the model will load.
  reply["faces"] = face_model_installed(engine::ModelsDir::fixed(call.app().models_dir));
  return reply;
}

Result<json::Json> handle_blur_video_stop(command::Call& call) {
  return json::Json(call.app().features.get<BlurState>().video_jobs.stop(call.args().text("id")));
}

}  // namespace velmora::blur
