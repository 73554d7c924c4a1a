// Counting one frame: 30 followed people matched to 30 detections, the side test against a line and
// the count object of the frame event (the day file is written only on frames that count someone,
// which these frames do not). Target: under 50 µs a frame.
//
//   counter_bench [--benchmark_* flags]
#include <benchmark/benchmark.h>

#include <vector>

#include "counter/counting.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace velmora;

// 30 people on a 6 x 5 grid, each shifted a little per frame, none crossing the line at y = 0.5.
std::vector<engine::DetectionBox> crowd(float shift) {
  std::vector<engine::DetectionBox> boxes;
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
  const std::vector<std::vector<engine::DetectionBox>> frames = {crowd(0.0f), crowd(0.005f)};
  const counter::LocalTime now{"2026-12-16", 36000};
  (void)counter::count_frame(context, &frames[0], now);  // 30 tracks to start with
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(counter::count_frame(context, &frames[++i % 2], now));
  }
  state.counters["tracks"] = static_cast<double>(context.live->tracks.size());
}
BENCHMARK(CountOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
