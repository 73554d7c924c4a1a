// Fitting a 12-megapixel JPEG to the smartstore_main preset (decode, crop, Lanczos3, JPEG quality
// search under a size cap) against libvips doing one decode + Lanczos3 resize + encode of the same
// photo, both measured in CPU time in the same run. Prints figures; asserts nothing.
//
//   photo_bench [source.jpg] [rounds]
//
// The 12 MP photo is made at run time: the source photo (if given) stretched to 4000 x 3000 with a
// little sensor-like grain, else a synthetic scene; it is written to a temporary folder and removed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_photo.hpp"
#include "image/image.hpp"
#include "photo/apply_preset.hpp"
#include "photo/preset.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::image::Image;

constexpr std::uint32_t kWidth = velmora::bench::kPhotoWidth;
constexpr std::uint32_t kHeight = velmora::bench::kPhotoHeight;
constexpr int kSourceQuality = 92;
constexpr double kCapShare = 0.6;  // of the file at quality 88, so the quality search runs

using velmora::bench::cpu_seconds;

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

// Runs a program (argv, no shell) and returns the CPU time (user + system) of the child, or -1.
double child_cpu_seconds(std::vector<std::string> args) {
  pid_t pid = 0;
  if (!velmora::bench::spawn_quiet(std::move(args), pid)) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = argc > 1 && argv[1][0] != '\0' ? argv[1] : nullptr;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  char tmpl[] = "/tmp/velmora-photo-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path in = dir / "photo12mp.jpg";
  {
    const Image photo = velmora::bench::twelve_megapixel_photo(source);
    const auto bytes = velmora::image::encode_jpeg(photo.view(), kSourceQuality);
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  }

  // The preset with a cap below its file at quality 88, found once outside the timing.
  velmora::photo::Preset preset = (*velmora::photo::builtin_presets())[0];
  const velmora::photo::PhotoOptions options;
  {
    const auto decoded = velmora::image::open_image(in);
    velmora::photo::Preset uncapped = preset;
    uncapped.max_kb = 0;
    const auto out = velmora::photo::apply_preset(decoded->image.view(), uncapped, options, 0.5f, 0.5f);
    preset.max_kb = static_cast<std::uint32_t>(static_cast<double>(out->bytes.size()) * kCapShare / 1024.0);
  }

  std::printf("photo: %u x %u JPEG q%d, %ju bytes (%s)\n", kWidth, kHeight, kSourceQuality,
              static_cast<std::uintmax_t>(fs::file_size(in)), source != nullptr ? source : "synthetic");
  const std::string mode(velmora::photo::preset_mode_name(preset.mode));
  std::printf("preset: %s %ux%u %s, cap %u KiB\n", preset.id.c_str(), preset.width, preset.height, mode.c_str(),
              preset.max_kb);

  // vips: decode + Lanczos3 to the preset's width + encode at 88. Its start-up is measured apart.
  const std::string scale = std::to_string(static_cast<double>(preset.width) / kWidth);
  const std::string vips_out = (dir / "vips.jpg").string() + "[Q=88]";
  setenv("VIPS_CONCURRENCY", "1", 1);

  double ours_best = 1e9, vips_best = 1e9, start_best = 1e9;
  unsigned quality = 0, out_w = 0, out_h = 0;
  std::size_t out_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = cpu_seconds();
    const auto decoded = velmora::image::open_image(in);
    const auto out = velmora::photo::apply_preset(decoded->image.view(), preset, options, 0.5f, 0.5f);
    const double ours = cpu_seconds() - t0;
    if (!out) {
      std::fprintf(stderr, "apply_preset failed: %s\n", out.error().c_str());
      return 1;
    }
    quality = out->quality;
    out_w = out->width;
    out_h = out->height;
    out_bytes = out->bytes.size();
    const double vips = child_cpu_seconds({"vips", "resize", in.string(), vips_out, scale, "--kernel", "lanczos3"});
    const double start = child_cpu_seconds({"vips", "--version"});
    if (vips < 0 || start < 0) {
      std::fprintf(stderr, "vips did not run (Debian package libvips-tools)\n");
      return 1;
    }
    ours_best = std::min(ours_best, ours);
    vips_best = std::min(vips_best, vips);
    start_best = std::min(start_best, start);
    std::printf("round %d: ours %.1f ms, vips %.1f ms (start-up %.1f ms)\n", r + 1, ours * 1e3, vips * 1e3,
                start * 1e3);
  }
  std::printf("output: %ux%u, quality %u, %zu bytes\n", out_w, out_h, quality, out_bytes);
  std::printf("best CPU: ours %.1f ms, vips %.1f ms, vips without start-up %.1f ms\n", ours_best * 1e3,
              vips_best * 1e3, (vips_best - start_best) * 1e3);
  std::printf("ratio ours/vips: %.2f (against vips without its start-up: %.2f)\n", ours_best / vips_best,
              ours_best / (vips_best - start_best));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
