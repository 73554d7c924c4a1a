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
  // Faces are searched on the photo as decoded for the face model (a JPEG much larger than the face
  // search reduced in its DCT) whatever else the scan looks for, so both modes find the same faces. People and plates read the
  // full picture (the detector's tiles, the crops the plates are searched in), decoded once more
  // only when the face decode was reduced. Spots are fractions of the picture either way.
  const bool others_asked = options.people || options.plates;
  auto opened = image::open_image_scaled(
      path,
      [&](image::ImageSize full) { return options.faces ? std::max(full.width, full.height) /
                                 face_long_side(full.width, full.height, FaceSearch::kPhoto, engines.face->kind)
                           : 1u; },
      image::JpegSplit::None);
  if (!opened) return fail(fmt::format("사진을 열 수 없어요: {}", opened.error()));
  image::Image picture = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  std::vector<Spot> spots;
  if (options.faces) {
    auto faces = detect_faces(*engines.face, picture.view(),
                              face_plan(picture.width(), picture.height(), FaceSearch::kPhoto, engines.face->kind));
    if (!faces) return fail(faces.error().display());
    spots = std::move(*faces);
  }
  if (others_asked && opened->reduction != 1) {
    auto whole = image::open_image(path);
    if (!whole) return fail(fmt::format("사진을 열 수 없어요: {}", whole.error()));
    picture = image::convert_image(whole->image.view(), image::PixelFormat::Rgb8);
  }
  auto others = detect_people_plates(engines, picture.view(), options.plates, options.people, fine_detection);
  if (!others) return fail(others.error().display());
  spots.insert(spots.end(), others->begin(), others->end());
  const std::string file = std::filesystem::path(path).filename().string();
  return Photo{path, naming::replace_invalid_chars(file), opened->full.width, opened->full.height, std::move(spots)};
}

}  // namespace velmora::blur
