// Where the time of one photo preview goes: each step of `photo_preview` for a 12 MP JPEG and the
// smartstore_main preset (crop to 1000 x 1000 around the subject) timed on its own, wall and CPU
// (every thread of the process), median of the rounds; then the whole preview. The steps are the
// decodings at the scales the detector and the preview ask for (on the calling thread and split
// over the pool), the detector on its copy, the saliency estimate, and the crop, resize and encode.
// The cores are those the bench is given (`taskset -c …`); asserts nothing.
//
//   preview_steps_bench [source.jpg] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench_child.hpp"
#include "bench_photo.hpp"
#include "cutout/cutout.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "photo/apply_preset.hpp"
#include "photo/photo_run.hpp"
#include "photo/preset.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Median wall and CPU milliseconds of `rounds` calls of `step`.
void time_step(const char* what, int rounds, const std::function<void()>& step) {
  std::vector<double> wall, cpu;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    const double c0 = velmora::bench::cpu_seconds();
    step();
    wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    cpu.push_back(velmora::bench::cpu_seconds() - c0);
  }
  std::printf("  %-58s wall %6.1f ms  CPU %6.1f ms\n", what, median(wall) * 1e3, median(cpu) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  using velmora::image::JpegSplit;
  const char* source = argc > 1 && argv[1][0] != '\0' ? argv[1] : nullptr;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

  char tmpl[] = "/tmp/velmora-preview-steps-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path file = dir / "photo.jpg";
  {
    const auto photo = velmora::bench::twelve_megapixel_photo(source);
    const auto bytes = velmora::image::encode_jpeg(photo.view(), 92);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  const auto presets = *velmora::photo::builtin_presets();
  const velmora::photo::Preset& preset = presets[0];
  velmora::cutout::FocusDetectorSlot slot;
  velmora::cutout::CutoutSlot cutout;
  const velmora::engine::ModelsDir models_dir = velmora::engine::ModelsDir::system();
  const auto detector = velmora::cutout::ensure_focus_detector(slot, models_dir, false);
  std::printf("preset %s, %u cores, load average %s\n", preset.id.c_str(), velmora::bench::affinity_cores(),
              velmora::bench::load_average().c_str());

  const auto open_at = [&](std::uint32_t d, JpegSplit split) {
    auto opened = velmora::image::open_image_scaled(file, [d](velmora::image::ImageSize) { return d; }, split);
    if (!opened) std::exit(1);
    return std::move(opened->image);
  };
  time_step("decode at 1/8, libjpeg-turbo, one thread", rounds, [&] { open_at(8, JpegSplit::None); });
  time_step("decode at 1/8, libjpeg-turbo in bands over the pool", rounds, [&] { open_at(8, JpegSplit::TurboBands); });
  time_step("decode at 1/8, own decoder over the pool", rounds, [&] { open_at(8, JpegSplit::OwnDecoder); });
  time_step("decode at 1/2, libjpeg-turbo, one thread", rounds, [&] { open_at(2, JpegSplit::None); });
  time_step("decode at 1/2, libjpeg-turbo in bands over the pool", rounds, [&] { open_at(2, JpegSplit::TurboBands); });
  time_step("decode at 1/2, own decoder over the pool", rounds, [&] { open_at(2, JpegSplit::OwnDecoder); });
  const velmora::image::Image small = open_at(8, JpegSplit::None);
  const velmora::image::Image half = open_at(2, JpegSplit::None);
  if (detector != nullptr) {
    time_step("detector on the 1/8 copy", rounds, [&] { velmora::cutout::detected_focus(small.view(), *detector, false); });
    time_step("detector on the 1/2 copy", rounds, [&] { velmora::cutout::detected_focus(half.view(), *detector, false); });
  }
  time_step("saliency estimate on the 1/2 copy", rounds, [&] { velmora::cutout::estimated_focus(half.view()); });
  const velmora::photo::Size full{velmora::bench::kPhotoWidth, velmora::bench::kPhotoHeight};
  time_step("crop, resize and encode of the 1/2 copy", rounds, [&] {
    if (!velmora::photo::apply_preset(half.view(), full, preset, {}, 0.5f, 0.5f)) std::exit(1);
  });
  velmora::photo::PhotoModels models{slot, cutout, models_dir};
  time_step("whole preview, photo just chosen", rounds, [&] {
    if (!velmora::photo::photo_preview(file, preset, {}, models)) std::exit(1);
  });
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
