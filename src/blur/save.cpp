/*
 * Makes the mosaicked copy of a photo: decodes the original, converts it to Rgb8, covers its spots
 * and saves the result under the given path.
 */
#include <system_error>

#include <fmt/format.h>

#include "blur/blur.hpp"
#include "util/same_file.hpp"

namespace velmora::blur {

Result<std::string> blur_save_task(const Photo& photo, const std::filesystem::path& out) {
  // Tested before anything is written, so the original is not replaced.
  if (files::same_file(out, photo.path)) return fail("저장하지 못했어요: 원본 사진과 같은 파일이에요");
  auto opened = image::open_image(photo.path);
  if (!opened) return fail(fmt::format("사진을 열 수 없어요: {}", opened.error()));
  image::Image picture = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  apply_mosaic(picture, photo.spots);
  if (auto saved = save_rgb_image(picture.view(), out); !saved) {
    return fail(fmt::format("저장하지 못했어요: {}", saved.error()));
  }
  return out.string();
}

}  // namespace velmora::blur
