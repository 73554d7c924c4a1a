#include "blur/scan.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "blur/faces.hpp"
#include "blur/people_plates.hpp"
#include "util/file_naming.hpp"

namespace velmora::blur {

Result<Photo> blur_scan_task(const BlurEngines& engines, const std::string& path, const BlurOptions& options,
                             bool fine_detection) {
  // Faces alone need the photo only at the face model's size, so a large JPEG is decoded reduced in
  // its DCT; spots are fractions of the picture and do not depend on its scale. People and plates
  // read the full picture (the detector's tiles, the crops the plates are searched in).
  const bool faces_only = options.faces && !options.people && !options.plates;
  auto opened = image::open_image_scaled(
      path,
      [&](image::ImageSize full) { return faces_only ? std::max(full.width, full.height) / kFaceLongSide : 1u; },
      false);
  if (!opened) return fail(fmt::format("사진을 열 수 없어요: {}", opened.error()));
  const image::Image picture = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  std::vector<Spot> spots;
  if (options.faces) {
    auto faces = detect_faces(*engines.face, picture.view());
    if (!faces) return fail(faces.error().display());
    spots = std::move(*faces);
  }
  auto others = detect_people_plates(engines, picture.view(), options.plates, options.people, fine_detection);
  if (!others) return fail(others.error().display());
  spots.insert(spots.end(), others->begin(), others->end());
  const std::string file = std::filesystem::path(path).filename().string();
  return Photo{path, naming::replace_invalid_chars(file), opened->full.width, opened->full.height, std::move(spots)};
}

}  // namespace velmora::blur
