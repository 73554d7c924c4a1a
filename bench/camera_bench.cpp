// What the camera_frame command costs beside the model: 200 frames of a 640x480 JPEG through the
// command entry with the synthetic detector, each timed from the call to its answer, against the
// `ms` the answer reports and against run_model timed alone on the same bytes. Prints figures;
// asserts nothing.
//
//   camera_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_common.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"
#include "support/command_probe.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A gradient with some texture, so the JPEG is of a usual size for a webcam frame.
std::string frame_jpeg() {
  auto picture = image::Image::filled(640, 480, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  if (!picture) return {};
  for (std::uint32_t y = 0; y < 480; ++y) {
    std::uint8_t* row = picture->row(y);
    for (std::uint32_t x = 0; x < 640; ++x) {
      // Dividing by 639, the last column index, lets the red ramp end at exactly 255: x = 320
      // gives 81600 / 639 = 127, x = 639 gives 255. Green does the same with 479 over the rows.
      row[x * 3] = static_cast<std::uint8_t>(x * 255 / 639);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / 479);
      // x can exceed 255, so the mask keeps the low eight bits: x = 300, y = 5 gives 297, stored
      // as 41.
      row[x * 3 + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
    }
  }
  auto jpeg = image::encode_jpeg(picture->view(), 85);
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max lifts that and negative counts to 1, so at
  // least one frame is measured.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  testing::TempDir dir;
  const fs::path models = dir / "models";
  fs::create_directories(models);
  // The stream is a temporary that closes at the end of this statement, so the whole description
  // is on disk before the application starts.
  std::ofstream(models / "det.yaml")
      << "model_id: det\ncategory: object_detection\nfile: yolox_stub.onnx\n"
         "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
         "output:\n  type: boxes\npostprocess:\n  type: yolox\n";
  fs::copy_file(fs::path(VELMORA_BENCH_DIR) / ".." / "tests" / "fixtures" / "models" / "yolox_stub.onnx",
                models / "yolox_stub.onnx");

  testing::CaptureSink sink;
  app::StartOptions options;
  options.models_dir = models;
  options.app_data_dir = dir / "data";
  options.home_dir = dir / "home";
  options.clean_stale_pdf_dirs = false;
  auto started = app::start_application(options, sink);
  if (!started) {
    std::fprintf(stderr, "start: %s\n", started.error().c_str());
    return 1;
  }
  app::Application& app = **started;
  // Turns the callback-style invoke into a plain call that returns the reply. Each call has its
  // own PendingReply, so answers of different calls cannot mix. `raw` is true for the JPEG bytes
  // and false for JSON bodies.
  auto call = [&](const std::string& name, const std::string& body, bool raw) {
    testing::PendingReply pending;
    app.invoke(name, body, raw, pending.callback());
    return pending.get();
  };
  for (const auto& [name, body] : {std::pair{"load_model", R"({"modelId":"det"})"}, {"camera_start", "{}"}}) {
    if (const auto r = call(name, body, false); !r.ok) {
      std::fprintf(stderr, "%s: %s\n", name, r.body.c_str());
      return 1;
    }
  }

  const std::string jpeg = frame_jpeg();
  std::vector<double> wall, reported, excess, model_alone;
  // Five extra rounds run first and are not recorded: 200 frames mean 205 calls and 200 samples. A
  // failure in those rounds still ends the run.
  for (int i = 0; i < frames + 5; ++i) {
    const auto t0 = Clock::now();
    const auto r = call("camera_frame", jpeg, true);
    // The clock is read before the reply is checked or parsed, so that work stays out of the wall
    // time.
    const double w = millis(Clock::now() - t0);
    if (!r.ok) {
      std::fprintf(stderr, "camera_frame: %s\n", r.body.c_str());
      return 1;
    }
    if (i < 5) continue;  // warm-up
    const double ms = json::Json::parse(r.body)["ms"].get<double>();
    wall.push_back(w);
    reported.push_back(ms);
    // Subtracted frame by frame. As `ms` is truncated to whole milliseconds, the difference can
    // hold almost 1 ms that is no overhead: 5.8 ms of wall time against 4.9 ms reported as 4 gives
    // 1.8, not 0.9.
    excess.push_back(w - ms);
  }

  auto engine = engine::check_engine_loaded(engine::app_state(app.context()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  // The engine is the one the application loaded, already used by the frames above, so no rounds
  // are dropped here.
  for (int i = 0; i < frames && engine; ++i) {
    const auto t0 = Clock::now();
    const auto out = engine::run_model(**engine, std::span(bytes, jpeg.size()), false);
    model_alone.push_back(millis(Clock::now() - t0));
    if (!out) return 1;
  }

  std::printf("camera_frame, 640x480 JPEG (%zu bytes), synthetic detector, median of %d frames\n",
              jpeg.size(), frames);
  std::printf("  handler wall time (call to answer): %8.3f ms\n", median(wall));
  std::printf("  reported ms (whole, truncated):     %8.3f ms\n", median(reported));
  std::printf("  wall - reported ms:                 %8.3f ms  (target: under 2 ms)\n", median(excess));
  std::printf("  run_model alone:                    %8.3f ms\n", median(model_alone));
  // A difference of two medians, because the two loops ran separately and their samples have no
  // pairs.
  std::printf("  wall - run_model alone:             %8.3f ms\n", median(wall) - median(model_alone));
  return 0;
}
