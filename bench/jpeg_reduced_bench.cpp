// Opening a 12-megapixel baseline JPEG at 1/2, 1/4 and 1/8 scale, as a photo's preview does: our
// reduced-scale decoder spread over the pool (open_image_scaled across threads) against
// libjpeg-turbo's own scaled decoding on one thread (the same call without), on the same file in
// the same run; and our decoder in order on one thread (the bytes already read), which tells what
// the split costs; and libjpeg-turbo itself on bands of the file over the pool (the pixels of its
// decoding on one thread), which pays for finding the bands with a pass of our decoder over three
// quarters of the data. Prints wall and CPU time medians and the wall ratios; asserts nothing. The
// cores are those the bench is given (`taskset -c …`); the splits gain only where they are idle.
//
//   jpeg_reduced_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "bench_photo.hpp"
#include "image/detail.hpp"
#include "image/image.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

struct Times {
  double wall = 0;
  double cpu = 0;
};

// Medians of `rounds` runs of `decode`; nothing when one fails.
template <class Decode>
std::optional<Times> timed(int rounds, const Decode& decode) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < rounds; ++i) {
    const double cpu0 = bench::cpu_seconds();
    const auto t0 = Clock::now();
    const bool ok = decode();
    const auto t1 = Clock::now();
    cpu.push_back(bench::cpu_seconds() - cpu0);
    wall.push_back(std::chrono::duration<double>(t1 - t0).count());
    if (!ok) return std::nullopt;
  }
  return Times{median(wall), median(cpu)};
}

// Opening at 1/d; fails when the picture does not come out at that scale.
bool open_scaled(const fs::path& path, std::uint32_t d, image::JpegSplit split) {
  auto opened = image::open_image_scaled(path, [d](image::ImageSize) { return d; }, split);
  return opened && opened->reduction == d;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path dir = fs::temp_directory_path() / "velmora-jpeg-reduced-bench";
  fs::create_directories(dir);
  const fs::path path = dir / "photo.jpg";
  {
    const image::Image photo = bench::twelve_megapixel_photo((std::string(VELMORA_SHARED_MODELS) + "/street.jpg").c_str());
    auto jpeg = image::encode_jpeg(photo.view(), 92);
    if (!jpeg) return 1;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    std::printf("input: %ux%u baseline JPEG, %zu bytes; %u cores; %d rounds, medians\n", bench::kPhotoWidth,
                bench::kPhotoHeight, jpeg->size(), bench::affinity_cores(), rounds);
  }
  const auto bytes = files::read_all(path);
  if (!bytes) return 1;
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  const std::size_t cores = std::max(1u, bench::affinity_cores());
  for (const std::uint32_t d : {2u, 4u, 8u}) {
    const auto ours = timed(rounds, [&] { return open_scaled(path, d, image::JpegSplit::OwnDecoder); });
    const auto turbo = timed(rounds, [&] { return open_scaled(path, d, image::JpegSplit::None); });
    const auto in_order = timed(rounds, [&] { return image::detail::decode_baseline_reduced(data, d, 1).has_value(); });
    const auto bands = timed(rounds, [&] { return image::detail::decode_turbo_in_bands(data, d, cores).has_value(); });
    if (!ours || !turbo || !in_order || !bands) {
      std::printf("1/%u: a decode failed\n", d);
      fs::remove_all(dir);
      return 1;
    }
    std::printf("1/%u: ours over the pool wall %.1f ms cpu %.1f ms; libjpeg-turbo wall %.1f ms cpu %.1f ms; "
                "wall ratio ours/libjpeg-turbo %.2f; ours in order on one thread %.1f ms\n",
                d, ours->wall * 1e3, ours->cpu * 1e3, turbo->wall * 1e3, turbo->cpu * 1e3, ours->wall / turbo->wall,
                in_order->wall * 1e3);
    std::printf("1/%u: libjpeg-turbo in %zu bands over the pool wall %.1f ms cpu %.1f ms; wall ratio bands/one thread "
                "%.2f\n",
                d, cores, bands->wall * 1e3, bands->cpu * 1e3, bands->wall / turbo->wall);
  }
  fs::remove_all(dir);
  return 0;
}
