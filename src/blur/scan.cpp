#include "blur/scan.hpp"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "blur/faces.hpp"
#include "blur/people_plates.hpp"
#include "util/file_naming.hpp"

namespace velmora::blur {

Result<Photo> blur_scan_task(const BlurEngines& engines, const std::string& path, const BlurOptions& options,
                             bool fine_detection) {
  auto opened = image::open_image(path);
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
  return Photo{path, naming::replace_invalid_chars(file), picture.width(), picture.height(), std::move(spots)};
}

}  // namespace velmora::blur
