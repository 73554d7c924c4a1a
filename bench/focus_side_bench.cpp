// The long side the detector needs to find a photo's subject: the focus point of each photo at
// several sides, how far it lies from the point found at 640 (the card's own size), and the CPU
// time of one detection at each side on one thread. Asserts nothing; it is how kFocusSide was
// chosen.
//
//   focus_side_bench [street.jpg]
//
// The photos are made from the shared street photo: as it is, mirrored, cut to 4:3 and 3:4 and
// enlarged, a part of it, shrunk onto a large canvas; and product-like photos, one or two things
// cut from it (a walker, the white car) on a white or grey ground at different places and scales.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_photo.hpp"
#include "cutout/cutout.hpp"
#include "cutout/focus_math.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::image::Image;
using velmora::image::ImageView;

// The last side is the reference: main reads the focus at the end of this array as `ref`, so 640
// has to stay last, while the sides before it can change freely.
constexpr std::uint32_t kSides[] = {256, 320, 384, 480, 640};
// Each CPU figure is the mean of these repeats, and the focus kept for a side is that of the last
// repeat whose detection succeeded.
constexpr int kRounds = 3;

Image canvas(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  Image img = *Image::create(w, h, velmora::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < h; ++y) std::fill(img.row(y), img.row(y) + std::size_t{3} * w, grey);
  return img;
}

// Each side is rounded on its own, halves away from zero: the 160 x 405 walker at 3.5 gives 560 x
// 1417.5, so 560 x 1418.
Image scaled(const ImageView& v, double by) {
  const auto w = static_cast<std::uint32_t>(std::lround(v.width * by));
  const auto h = static_cast<std::uint32_t>(std::lround(v.height * by));
  return *velmora::image::resize_image(v, w, h, velmora::image::Filter::Triangle);
}

// The swap below steps three bytes a pixel, which the conversion to Rgb8 guarantees whatever
// format the view has.
Image mirrored(const ImageView& v) {
  Image rgb = velmora::image::convert_image(v, velmora::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < rgb.height(); ++y) {
    std::uint8_t* row = rgb.row(y);
    // The two indexes close in from both ends and stop where they meet: at width 5, columns 0-4
    // and 1-3 are swapped and column 2 stays put.
    for (std::uint32_t a = 0, b = rgb.width() - 1; a < b; ++a, --b) {
      for (int c = 0; c < 3; ++c) std::swap(row[3 * a + c], row[3 * b + c]);
    }
  }
  return rgb;
}

struct Photo {
  std::string name;
  Image picture;
};

// Crops are x, y, width, height in pixels of the street photo. Together they reach column 1330 and
// row 1330, so a picture named on the command line must be at least that large, and the walker and
// car rectangles are tied to where those subjects stand in the shared photo.
std::vector<Photo> photos(const ImageView& street) {
  using velmora::image::crop_view;
  using velmora::image::paste_in_place;
  const ImageView walker = crop_view(street, 62, 545, 160, 405);
  const ImageView car = crop_view(street, 665, 585, 306, 187);
  const ImageView people = crop_view(street, 0, 450, 1330, 700);
  std::vector<Photo> out;
  out.push_back({"street as is", velmora::image::convert_image(street, velmora::image::PixelFormat::Rgb8)});
  out.push_back({"street mirrored", mirrored(street)});
  // The factor brings the 1330 x 998 crop to 4000 x 3002, about 12 million pixels.
  out.push_back({"street 4:3, 12 MP", scaled(crop_view(street, 0, 166, 1330, 998), 4000.0 / 1330)});
  out.push_back({"street 3:4", scaled(crop_view(street, 332, 0, 998, 1330), 2.0)});
  out.push_back({"street people band", scaled(people, 2.0)});
  {
    Image wide = canvas(4000, 3000, 128);
    const Image small = scaled(street, 1.2);
    paste_in_place(wide, small.view(), 2200, 1300);
    out.push_back({"street small on a canvas", std::move(wide)});
  }
  {
    Image p = canvas(2000, 2000, 250);
    const Image w = scaled(walker, 3.5);
    paste_in_place(p, w.view(), 300, 250);
    out.push_back({"walker on white, left", std::move(p)});
  }
  {
    Image p = canvas(3000, 2000, 250);
    const Image w = scaled(walker, 1.5);
    // The small-subject case: the walker becomes 240 x 608 and ends at column 2540, row 1808. With
    // the long side of 3000 brought down to 256, it is only about 52 pixels high.
    paste_in_place(p, w.view(), 2300, 1200);
    out.push_back({"walker on white, small, low right", std::move(p)});
  }
  {
    Image p = canvas(2400, 1800, 245);
    const Image c = scaled(car, 4.0);
    paste_in_place(p, c.view(), 900, 500);
    out.push_back({"car on white", std::move(p)});
  }
  {
    Image p = canvas(3200, 1800, 240);
    const Image c = scaled(car, 3.0);
    const Image w = scaled(walker, 3.0);
    // The scaled car covers columns 300 to 1218 and the walker 2400 to 2880, so neither hides the
    // other and the focus has two subjects to weigh.
    paste_in_place(p, c.view(), 300, 700);
    paste_in_place(p, w.view(), 2400, 300);
    out.push_back({"car and walker, 16:9", std::move(p)});
  }
  {
    Image p = canvas(1500, 2000, 170);
    const Image w = scaled(walker, 4.4);
    paste_in_place(p, w.view(), 450, 100);
    out.push_back({"walker portrait on grey", std::move(p)});
  }
  // The scaled picture is a temporary, but it lives until the whole statement ends, so the view
  // that `mirrored` reads stays valid.
  out.push_back({"street mirrored 4:3", mirrored(scaled(crop_view(street, 0, 0, 1330, 998), 2.0).view())});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace engine = velmora::engine;
  const fs::path street_path = argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SHARED_MODELS) / "street.jpg";
  auto street = velmora::image::open_image_file(street_path);
  if (!street) {
    std::fprintf(stderr, "cannot read %s\n", street_path.string().c_str());
    return 1;
  }
  const engine::ModelsDir models = engine::ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  const engine::ModelRegistry registry = engine::scan_model_registry(models);
  const engine::ModelMetadata* card = engine::find_model(registry, "yolox_s");
  if (card == nullptr) {
    std::fprintf(stderr, "no yolox_s card in %s (bash scripts/download_models.sh)\n", VELMORA_REPO_MODELS_DIR);
    return 1;
  }
  auto detector = engine::load_engine(*card, true, models, 1);
  if (!detector) {
    std::fprintf(stderr, "%s\n", detector.error().display().c_str());
    return 1;
  }

  std::printf("%-34s", "photo (focus at 640; distance at side)");
  for (const std::uint32_t side : kSides) std::printf(" %8u", side);
  std::printf("\n");
  double worst[std::size(kSides)] = {};
  double cpu[std::size(kSides)] = {};
  int count = 0;
  // The pictures are all made once, before the first detection, so making them is not part of the
  // CPU figures.
  for (const Photo& photo : photos(street->view())) {
    // Starts empty for each photo; a slot still empty after the repeats means that this side gave
    // no focus.
    std::optional<velmora::cutout::Focus> at[std::size(kSides)];
    for (std::size_t k = 0; k < std::size(kSides); ++k) {
      const double t0 = velmora::bench::cpu_seconds();
      for (int r = 0; r < kRounds; ++r) {
        auto boxes = engine::detect_objects_within(*detector, photo.picture.view(), kSides[k], false);
        if (boxes) at[k] = velmora::cutout::detail::focus_from_boxes(*boxes);
      }
      cpu[k] += (velmora::bench::cpu_seconds() - t0) / kRounds;
    }
    ++count;
    // Refers to the slot of the last side, so the 640 column compares with itself and shows 0.000,
    // or "-" when there is no focus.
    const auto& ref = at[std::size(kSides) - 1];
    std::printf("%-24s", photo.name.c_str());
    if (ref) {
      std::printf(" %.2f,%.2f", ref->x, ref->y);
    } else {
      std::printf("      none");
    }
    for (std::size_t k = 0; k < std::size(kSides); ++k) {
      if (!ref || !at[k]) {
        // "-" means that neither this side nor 640 found a focus, which counts as agreement.
        // "lost" means that just one of them did, in either direction, and is scored as a distance
        // of 1.0.
        std::printf(" %8s", ref.has_value() == at[k].has_value() ? "-" : "lost");
        if (ref.has_value() != at[k].has_value()) worst[k] = 1.0;
        continue;
      }
      // Straight-line distance: 0.53,0.44 against 0.50,0.40 differs by 0.03 and 0.04, which prints
      // as 0.050.
      const double d = std::hypot(at[k]->x - ref->x, at[k]->y - ref->y);
      worst[k] = std::max(worst[k], d);
      std::printf(" %8.3f", d);
    }
    std::printf("\n");
  }
  std::printf("%-34s", "worst distance");
  for (const double w : worst) std::printf(" %8.3f", w);
  std::printf("\n%-34s", "CPU ms a detection, one thread");
  // `cpu` holds one mean per photo, in seconds, summed over the photos: a sum of 0.6 over 12
  // photos prints as 50.0 ms.
  for (const double c : cpu) std::printf(" %8.1f", c / count * 1000);
  std::printf("\n");
  return 0;
}
