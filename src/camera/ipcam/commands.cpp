/*
 * Lists, saves, starts, stops and reports the IP cameras on behalf of the page. A start gathers
 * what the threads need (model, ffmpeg, address, count line), stops a camera already under the id,
 * then launches a capture and a counter thread and registers their shared handles. Stops work
 * through the registry, which signals the threads without waiting for them. The saved list and the
 * running cameras are separate: saving does not start or stop anything.
 */
#include "camera/commands.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "camera/camera_state.hpp"
#include "camera/ipcam/camera_address.hpp"
#include "camera/ipcam/camera_list.hpp"
#include "camera/ipcam/people_counter.hpp"
#include "camera/webcam/webcam.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/fingerprint.hpp"
#include "command/settings.hpp"
#include "counter/counter_state.hpp"
#include "counter/counting.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_category.hpp"
#include "engine/onnx_engine.hpp"
#include "platform/ffmpeg.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::camera {

using json::Json;

Result<Json> handle_ipcam_list(command::Call& call) {
  const auto app_data = command::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  Json list = Json::array();
  for (const CameraConfig& c : load_camera_list(*app_data, command::machine_fingerprint())) {
    list.push_back(camera_config_json(c));
  }
  return list;
}

Result<Json> handle_ipcam_save(command::Call& call) {
  const auto app_data = command::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  auto saved = save_camera_list(*app_data, command::machine_fingerprint(), call.args().records<CameraConfig>("cameras"));
  if (!saved) return std::move(saved).take_error();
  return Json(nullptr);
}

namespace {

constexpr std::uint32_t kDefaultFps = 8;
constexpr std::string_view kIpcamCategory =
    "CCTV 분석은 객체 탐지·이미지 분류 모델에서만 쓸 수 있습니다. YOLOX-s 나 ResNet50 을 로드하세요.";

// The counting context of a camera with a saved count line. Its tracks are cleared: those of an
// earlier run stand where people were then, and a newcomer beside one would count as a crossing.
std::optional<counter::CountingContext> counting_context(command::AppContext& app, const std::filesystem::path& app_data,
                                                         const std::filesystem::path& counts, const std::string& id) {
  const counter::CountLines lines = counter::read_count_lines(counter::count_lines_path(app_data));
  const auto line = lines.find(id);
  // Without a saved line the camera still starts, only with no counting context for its counter
  // thread.
  if (line == lines.end()) return std::nullopt;
  auto live = counter::attach_live_count(app.features.get<counter::CounterState>().registry, id, line->second);
  counter::clear_tracks(*live);
  return counter::CountingContext{counts, id, std::move(live)};
}

// Runs `body` as one of the camera's threads, counted while it runs.
void start_camera_thread(CameraState& state, const std::string& id, std::string name, std::function<void()> body) {
  jobs::PendingJob job = state.threads.add(id);
  // The job is added and counted before it starts, so the thread's own leave cannot come first and
  // take the unsigned count below zero.
  state.live_threads.enter();
  std::move(job).start(std::move(name), [&live = state.live_threads, body = std::move(body)] {
    struct Leave {
      LiveThreads& live;
      ~Leave() { live.leave(); }
    } leave{live};
    body();
  });
}

}  // namespace

// The checks that can refuse come before the old camera is stopped, so a bad request, such as an
// address of blanks only, does not end a camera running under that id.
Result<Json> handle_ipcam_start(command::Call& call) {
  command::AppContext& app = call.app();
  auto engine = engine::check_engine_loaded(engine::app_state(app));
  if (!engine) return std::move(engine).take_error();
  if (!is_camera_category((*engine)->card.category)) return fail(std::string(kIpcamCategory));
  const auto& app_data = app.paths.app_data();
  if (!app_data) return fail(app_data.error());
  auto ffmpeg = platform::find_ffmpeg(*app_data, app.models_dir);
  if (!ffmpeg) return fail("CCTV 확장팩(ffmpeg)이 설치되어 있지 않습니다");
  const std::string id = call.args().text("id");
  const std::string url(text::trim(call.args().text("url")));
  if (url.empty()) return fail("카메라 주소를 입력하세요");
  // Asked for even when the camera has no count line, so a failure here prevents the start in
  // either case.
  auto counts = counter::counts_folder(*app_data);
  if (!counts) return std::move(counts).take_error();
  auto counting = counting_context(app, *app_data, *counts, id);
  const std::uint32_t fps = call.args().small_count_or_null("fps").value_or(kDefaultFps);

  CameraState& state = app.features.get<CameraState>();
  state.cameras.stop_camera(id);
  // New handles for each start: the old ones carry a stop flag that is already true and would
  // apply to the new threads too.
  auto handles = std::make_shared<CameraHandles>();
  logging::log_line("INFO", logging::format_capped("CCTV 시작: {} {} ({}fps, {})", id, hide_address(url), fps,
                                        (*engine)->provider_label()));
  // The handles are copied here and into the counter's inputs, so the object lives until both
  // threads and the registry have dropped it.
  CaptureInputs capture{app.events, id, url, fps, std::move(*ffmpeg), engine::app_state(app).fine_detection, handles};
  start_camera_thread(state, id, "ipcam capture", [capture = std::move(capture)] { ipcam_capture_worker(capture); });
  CounterInputs counter_inputs{app.events, id, std::move(counting),
                               std::make_shared<engine::EngineModelRunner>(*engine, engine::app_state(app).fine_detection),
                               handles};
  start_camera_thread(state, id, "ipcam counter",
                      [inputs = std::move(counter_inputs)] { people_counter_worker(inputs); });
  // If another start registered this id in the meantime, insert stops that camera and keeps this
  // one.
  state.cameras.insert(id, std::move(handles));
  return Json(nullptr);
}

// The reply tells whether a camera was running under the id; an unknown id gives false.
Result<Json> handle_ipcam_stop(command::Call& call) {
  return Json(call.app().features.get<CameraState>().cameras.stop_camera(call.args().text("id")));
}

Result<Json> handle_ipcam_stop_all(command::Call& call) {
  call.app().features.get<CameraState>().cameras.stop_all();
  return Json(nullptr);
}

Result<Json> handle_ipcam_running(command::Call& call) {
  Json ids = Json::array();
  // The ids come from an unordered map, so their order is not fixed.
  for (std::string& id : call.app().features.get<CameraState>().cameras.running()) ids.push_back(std::move(id));
  return ids;
}

}  // namespace velmora::camera
