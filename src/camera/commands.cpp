/*
 * Carries out the page's requests for webcam analysis, saved results, the ffmpeg add-on and IP
 * cameras, replying with JSON or an error text. Webcam frames arrive one request at a time and are
 * accepted only between a start and a stop, tracked by a flag under a mutex. An IP camera instead
 * runs on two threads of its own, capture and counter, which share one handles object with the
 * registry; stopping goes through that object. Both kinds of start check the loaded model first,
 * and a refused IP camera start leaves a running camera untouched.
 */
#include "camera/commands.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/fingerprint.hpp"
#include "app/settings.hpp"
#include "camera/camera_address.hpp"
#include "camera/camera_list.hpp"
#include "camera/camera_state.hpp"
#include "camera/ffmpeg_addon.hpp"
#include "camera/people_counter.hpp"
#include "camera/results_store.hpp"
#include "camera/webcam.hpp"
#include "counter/counter.hpp"
#include "engine/model_category.hpp"
#include "engine/onnx_engine.hpp"
#include "platform/ffmpeg.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::camera {

using json::Json;

namespace {

// Shared by the webcam and IP camera starts, so both accept the same two kinds of model; each
// caller gives its own refusal text.
bool is_camera_category(engine::ModelCategory category) {
  return category == engine::ModelCategory::ObjectDetection ||
         category == engine::ModelCategory::Classification;
}

Result<Json> path_reply(Result<std::filesystem::path> path) {
  if (!path) return std::move(path).take_error();
  return Json(path->string());
}

}  // namespace

// The model checks come before the flag is set, so a refused start leaves the flag as it was and a
// repeated start only sets it again. The reply is read from the loaded engine, not from the
// request.
Result<Json> handle_camera_start(app::Call& call) {
  app::AppState& state = call.app().state;
  auto engine = app::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  const engine::OnnxEngine& loaded = **engine;
  if (!is_camera_category(loaded.card.category)) return fail(std::string(kCameraCategory));
  {
    const std::lock_guard lock(state.webcam.mutex);
    state.webcam.started = true;
  }
  logging::log_line("INFO", fmt::format("카메라 시작: {} ({})", loaded.model_id(), loaded.provider_label()));
  Json reply = Json::object();
  reply["model_id"] = loaded.model_id();
  reply["category"] = engine::model_category_name(loaded.card.category);
  reply["provider"] = loaded.provider_label();
  return reply;
}

// The lock covers only the reading of the flag, not the analysis: a stop need not wait for a frame
// in progress, and that frame still returns its result.
Result<Json> handle_camera_frame(app::Call& call) {
  app::AppState& state = call.app().state;
  {
    const std::lock_guard lock(state.webcam.mutex);
    if (!state.webcam.started) return fail(std::string(kCameraNotStarted));
  }
  const std::optional<std::string_view> body = call.args().bytes();
  if (!body) return fail(std::string(kFrameNotBytes));
  // Looked up for each frame rather than remembered from the start, since the model may be
  // unloaded between two frames.
  auto engine = app::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  // The row runs on the blocking pool already, so the frame is analysed here; the request body
  // outlives the handler, so the bytes are read in place.
  const auto* data = reinterpret_cast<const std::uint8_t*>(body->data());
  // The fine detection setting is read once per frame, so a change applies from the next frame on.
  auto result = camera_frame_task(**engine, std::span(data, body->size()), state.fine_detection.load());
  if (!result) return std::move(result).take_error();
  return result->to_json();
}

Result<Json> handle_camera_stop(app::Call& call) {
  app::AppState& state = call.app().state;
  bool was_started = false;
  {
    // Reading and clearing under one lock lets just one of two simultaneous stops see true, so the
    // stop is logged once; a stop without a start still succeeds with null.
    const std::lock_guard lock(state.webcam.mutex);
    was_started = state.webcam.started;
    state.webcam.started = false;
  }
  if (was_started) logging::log_line("INFO", "카메라 정지");
  return Json(nullptr);
}

Result<Json> handle_results_save(app::Call& call) {
  const app::Args& args = call.args();
  auto saved = results_save(app::storage_root(call.app().paths), args.text("kind"), args.text("name"),
                            args.text("png"), args.json("meta"), call.app().clock.now());
  if (!saved) return std::move(saved).take_error();
  return saved->to_json();
}

Result<Json> handle_results_log_counts(app::Call& call) {
  const app::Args& args = call.args();
  return path_reply(results_log_counts(app::storage_root(call.app().paths), args.text("kind"), args.text("source"),
                                       args.records<CountRow>("counts"), call.app().clock.now()));
}

Result<Json> handle_results_dir(app::Call& call) {
  return path_reply(results_dir(app::storage_root(call.app().paths), call.args().text("kind")));
}

namespace {

// An unset PATH gives nothing, while a set but empty one gives an empty view. The view points into
// the process environment, so it must be used before the variable changes.
std::optional<std::string_view> process_path_list() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::optional<std::string_view>(path) : std::nullopt;
}

Json current_addon_status(app::AppContext& app, const std::filesystem::path& app_data) {
  return addon_status_json(addon_status(app_data, app.models_dir, process_path_list()));
}

}  // namespace

Result<Json> handle_ipcam_addon_status(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  return current_addon_status(call.app(), *app_data);
}

Result<Json> handle_ipcam_install_addon(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  auto installed = logging::log_command_error("CCTV 확장팩 설치", install_ffmpeg_addon(*app_data, call.args().text("source")));
  if (!installed) return std::move(installed).take_error();
  logging::log_line("INFO", fmt::format("CCTV 확장팩 설치: {}", installed->string()));
  return current_addon_status(call.app(), *app_data);
}

Result<Json> handle_ipcam_list(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  Json list = Json::array();
  // A missing or unreadable list yields no items here, so the reply is then an empty array, not an
  // error.
  for (const CameraConfig& c : load_camera_list(*app_data, app::machine_fingerprint())) {
    list.push_back(camera_config_json(c));
  }
  return list;
}

Result<Json> handle_ipcam_save(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  auto saved = save_camera_list(*app_data, app::machine_fingerprint(), call.args().records<CameraConfig>("cameras"));
  if (!saved) return std::move(saved).take_error();
  return Json(nullptr);
}

namespace {

// Used when the request yields no fps value.
constexpr std::uint32_t kDefaultFps = 8;
constexpr std::string_view kIpcamCategory =
    "CCTV 분석은 객체 탐지·이미지 분류 모델에서만 쓸 수 있습니다. YOLOX-s 나 ResNet50 을 로드하세요.";

// The counting context of a camera with a saved count line. Its tracks are cleared: those of an
// earlier run stand where people were then, and a newcomer beside one would count as a crossing.
std::optional<counter::CountingContext> counting_context(app::AppContext& app, const std::filesystem::path& app_data,
                                                         const std::string& id) {
  const counter::CountLines lines = counter::read_count_lines(counter::count_lines_path(app_data));
  const auto line = lines.find(id);
  // Having no saved line is no error: the camera still starts, with an empty counting context.
  if (line == lines.end()) return std::nullopt;
  auto live = counter::attach_live_count(app.features.get<counter::CounterState>().registry, id, line->second);
  counter::clear_tracks(*live);
  return counter::CountingContext{counter::counts_folder(app_data), id, std::move(live)};
}

// Runs `body` as one of the camera's threads, counted while it runs.
void start_camera_thread(CameraState& state, const std::string& id, std::string name, std::function<void()> body) {
  jobs::PendingJob job = state.threads.add(id);
  // Entered here, not inside the thread, so a wait for zero threads cannot succeed between the
  // start and the thread's first step.
  state.live_threads.enter();
  // The thread keeps a reference to live_threads, so the state must outlive it; CameraState
  // ensures this by declaring its jobs last.
  std::move(job).start(std::move(name), [&live = state.live_threads, body = std::move(body)] {
    // A destructor does the leaving, so the count also drops when an exception unwinds the body.
    struct Leave {
      LiveThreads& live;
      ~Leave() { live.leave(); }
    } leave{live};
    body();
  });
}

}  // namespace

Result<Json> handle_ipcam_start(app::Call& call) {
  app::AppContext& app = call.app();
  auto engine = app::check_engine_loaded(app.state);
  if (!engine) return std::move(engine).take_error();
  if (!is_camera_category((*engine)->card.category)) return fail(std::string(kIpcamCategory));
  const auto& app_data = app.paths.app_data();
  if (!app_data) return fail(app_data.error());
  auto ffmpeg = platform::find_ffmpeg(*app_data, app.models_dir);
  if (!ffmpeg) return fail("CCTV 확장팩(ffmpeg)이 설치되어 있지 않습니다");
  const std::string id = call.args().text("id");
  const std::string url(text::trim(call.args().text("url")));
  if (url.empty()) return fail("카메라 주소를 입력하세요");
  auto counting = counting_context(app, *app_data, id);
  const std::uint32_t fps = call.args().small_count_or_null("fps").value_or(kDefaultFps);

  CameraState& state = app.features.get<CameraState>();
  // Stopping sets the old pair's flag and ends its ffmpeg but does not wait for the threads, so
  // old and new threads may overlap briefly.
  state.cameras.stop_camera(id);
  auto handles = std::make_shared<CameraHandles>();
  // The address is logged with its userinfo and secret query values as "***"; a local file path,
  // having no "://", is logged as given.
  logging::log_line("INFO", fmt::format("CCTV 시작: {} {} ({}fps, {})", id, hide_address(url), fps,
                                        (*engine)->provider_label()));
  CaptureInputs capture{app.events, id, url, fps, std::move(*ffmpeg), app.state.fine_detection, handles};
  start_camera_thread(state, id, "ipcam capture", [capture = std::move(capture)] { ipcam_capture_worker(capture); });
  CounterInputs counter_inputs{app.events, id, std::move(counting),
                               std::make_shared<engine::EngineModelRunner>(*engine, app.state.fine_detection),
                               handles};
  start_camera_thread(state, id, "ipcam counter",
                      [inputs = std::move(counter_inputs)] { people_counter_worker(inputs); });
  state.cameras.insert(id, std::move(handles));
  return Json(nullptr);
}

// Replies false, not an error, when no camera runs under the id.
Result<Json> handle_ipcam_stop(app::Call& call) {
  return Json(call.app().features.get<CameraState>().cameras.stop_camera(call.args().text("id")));
}

Result<Json> handle_ipcam_stop_all(app::Call& call) {
  call.app().features.get<CameraState>().cameras.stop_all();
  return Json(nullptr);
}

Result<Json> handle_ipcam_running(app::Call& call) {
  Json ids = Json::array();
  for (std::string& id : call.app().features.get<CameraState>().cameras.running()) ids.push_back(std::move(id));
  return ids;
}

}  // namespace velmora::camera
