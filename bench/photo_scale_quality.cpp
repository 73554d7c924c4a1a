// How close a photo decoded at a reduced scale comes to the full decode once fitted to a preset:
// for each preset and each margin (source pixels per output pixel that the reduction must leave),
// the reduction it allows and the PSNR of the fitted picture against the one made from the full
// decode (PNG, so the JPEG encoder adds nothing). Prints figures; asserts nothing.
//
//   photo_scale_quality [photo.jpg ...]
//
// Without arguments: the 12 MP benchmark photo (street.jpg enlarged, else a synthetic scene) and
// street.jpg itself when it is there.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_photo.hpp"
#include "image/image.hpp"
#include "photo/apply_preset.hpp"
#include "photo/geometry.hpp"
#include "photo/preset.hpp"
#include "support/psnr.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

void report(const fs::path& file, const std::vector<photo::Preset>& presets) {
  auto whole = image::open_image(file);
  if (!whole) {
    std::printf("%s: %s\n", file.c_str(), whole.error().c_str());
    return;
  }
  const photo::Size full{whole->image.width(), whole->image.height()};
  photo::PhotoOptions png;
  png.format = "png";
  std::printf("%s (%ux%u)\n", file.filename().c_str(), full.width, full.height);
  for (const photo::Preset& preset : presets) {
    auto reference = photo::apply_preset(whole->image.view(), preset, png, 0.5f, 0.5f);
    if (!reference) continue;
    const image::Image expected = *image::decode_image(reference->bytes);
    for (const float margin : {1.0f, 1.5f, 2.0f}) {
      auto scaled = image::open_image_scaled(file, [&](image::ImageSize s) {
        return photo::max_reduction({s.width, s.height}, std::span<const photo::Preset>(&preset, 1), png, margin);
      }, image::JpegSplit::OwnDecoder);
      if (!scaled) continue;
      auto out = photo::apply_preset(scaled->image.view(), full, preset, png, 0.5f, 0.5f);
      if (!out) continue;
      const image::Image got = *image::decode_image(out->bytes);
      std::printf("  %-20s margin %.1f: 1/%u, %ux%u, PSNR %.1f dB\n", preset.id.c_str(), margin, scaled->reduction,
                  got.width(), got.height(), testing::psnr(expected, got));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto all = photo::builtin_presets();
  if (!all) return 1;
  const std::vector<photo::Preset> presets = {(*all)[0], (*all)[1], (*all)[2]};
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  const fs::path dir = fs::temp_directory_path() / "velmora-scale-quality";
  if (files.empty()) {
    const fs::path street = fs::path(VELMORA_SHARED_MODELS) / "street.jpg";
    fs::create_directories(dir);
    const image::Image twelve = bench::twelve_megapixel_photo(fs::exists(street) ? street.c_str() : nullptr);
    const fs::path made = dir / "twelve.jpg";
    std::FILE* f = std::fopen(made.c_str(), "wb");
    const auto bytes = *image::encode_jpeg(twelve.view(), 92);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files.push_back(made);
    if (fs::exists(street)) files.push_back(street);
  }
  for (const auto& f : files) report(f, presets);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
