// Counting one frame: 30 followed people matched to 30 detections, the side test against a line and
// the count object of the frame event (the day file is written only on frames that count someone,
// which these frames do not). Target: under 50 µs a frame.
// The frame event: building and writing out one "ipcam-frame" payload of a 960×540 JPEG of about
// 100 KB with 30 detections and a count object. Target: under 1 ms.
//
//   counter_bench [--benchmark_* flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "camera/ipcam/people_counter.hpp"
#include "counter/counting.hpp"
#include "image/image.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace {

using namespace velmora;

// 30 people on a 6 x 5 grid, each shifted a little per frame, none crossing the line at y = 0.5.
std::vector<records::DetectionBox> crowd(float shift) {
  std::vector<records::DetectionBox> boxes;
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 6; ++col) {
      const float x = 0.08f + 0.16f * static_cast<float>(col) + shift;
      const float y = row < 2 ? 0.1f + 0.15f * static_cast<float>(row) : 0.6f + 0.1f * static_cast<float>(row - 2);
      boxes.push_back({x - 0.03f, y - 0.08f, x + 0.03f, y, 0, "person", 0.9f});
    }
  }
  return boxes;
}

void CountOneFrame(benchmark::State& state) {
  testing::TempDir dir;
  counter::CountRegistry registry;
  const counter::CountingContext context{dir / "counts", "cam-1",
                                         counter::attach_live_count(registry, "cam-1", counter::Line{0, 0.5f, 1, 0.5f})};
  const std::vector<std::vector<records::DetectionBox>> frames = {crowd(0.0f), crowd(0.005f)};
  const counter::LocalTime now{"2026-12-16", 36000};
  (void)counter::count_frame(context, &frames[0], now);  // 30 tracks to start with
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(counter::count_frame(context, &frames[++i % 2], now));
  }
  state.counters["tracks"] = static_cast<double>(context.live->tracks.size());
}
BENCHMARK(CountOneFrame)->Unit(benchmark::kMicrosecond);

// A 960×540 picture of soft gradients with noise whose strength is raised until its JPEG at
// quality 75 (what ffmpeg's -q:v 5 gives about) is 100 KB or more.
std::string frame_jpeg() {
  constexpr std::uint32_t kWidth = 960;
  constexpr std::uint32_t kHeight = 540;
  for (int noise = 2;; noise += 2) {
    auto picture = image::Image::filled(kWidth, kHeight, image::PixelFormat::Rgb8, {0, 0, 0, 0});
    if (!picture) return {};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    auto* px = picture->data();
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x, px += 3) {
        px[0] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(x * 255 / kWidth) + jitter(random), 0, 255));
        px[1] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(y * 255 / kHeight) + jitter(random), 0, 255));
        px[2] = static_cast<std::uint8_t>(std::clamp<int>(128 + jitter(random), 0, 255));
      }
    }
    auto jpeg = image::encode_jpeg(picture->view(), 75);
    if (!jpeg) return {};
    if (jpeg->size() >= 100'000 || noise > 64) return std::string(jpeg->begin(), jpeg->end());
  }
}

void FrameEvent(benchmark::State& state) {
  const std::string jpeg = frame_jpeg();
  testing::TempDir dir;
  counter::CountRegistry registry;
  const counter::CountingContext context{dir / "counts", "cam-1",
                                         counter::attach_live_count(registry, "cam-1", counter::Line{0, 0.5f, 1, 0.5f})};
  camera::IpcamFrame frame;
  frame.width = 960;
  frame.height = 540;
  frame.ms = 41;
  frame.fps = 7.8f;
  frame.detections = crowd(0.0f);
  frame.count = counter::count_frame(context, &*frame.detections, counter::LocalTime{"2026-12-16", 36000});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = json::dump(camera::ipcam_frame_json("cam-1", jpeg, frame));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["jpeg_kb"] = static_cast<double>(jpeg.size()) / 1000.0;
  state.counters["event_kb"] = static_cast<double>(bytes) / 1000.0;
}
BENCHMARK(FrameEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
