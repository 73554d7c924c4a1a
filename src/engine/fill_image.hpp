#pragma once
// A picture of one colour: the letterbox canvas of detection, the white page of deskew, masks.
#include <cstdint>

#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::engine {

// An 8-bit RGB picture of that size with every pixel set to (r, g, b); 0 x 0 when either side is
// 0. Fails only over the picture memory cap.
Result<image::Image> fill_image(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                std::uint8_t g, std::uint8_t b);

}  // namespace velmora::engine
