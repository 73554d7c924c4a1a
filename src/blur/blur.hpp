#pragma once
// The mosaic feature's public part: the areas to hide (`Spot`), the pixelation itself and the names
// and files of mosaicked copies; the video mosaic uses them frame by frame.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::blur {

// One area to hide, in fractions 0..1 of the picture, origin top-left.
struct Spot {
  std::string kind;  // "face", "person", "plate", or "manual" for areas the user draws
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  bool on = true;
};

// Pixelates every spot that is on, in list order, in place. Faces grow by 20 % of their size on each
// side, everything else by 10 %. `picture` must be Rgb8.
void apply_mosaic(image::Image& picture, std::span<const Spot> spots);

// "{stem}_모자이크.{ext}" in place of the file-name part of `name`: the stem with its invalid
// characters replaced ("사진" when empty), the extension kept when it is jpg, jpeg, png or mp4 (in
// lower case), else "jpg".
std::string mosaic_output_name(std::string_view name);

// Writes the picture in the format of the path's extension: JPEG at quality 75 for jpg/jpeg, the image
// core's other formats by extension; any other extension is the encoder's error. Pixels only.
Result<void> save_rgb_image(const image::ImageView& picture, const std::filesystem::path& path);

}  // namespace velmora::blur
