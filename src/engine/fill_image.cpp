/*
 * Answers zero sizes itself and passes on Image::filled's result, failure included, for the rest.
 */
#include "engine/fill_image.hpp"

namespace velmora::engine {

Result<image::Image> fill_image(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                std::uint8_t g, std::uint8_t b) {
  if (width == 0 || height == 0) return image::Image{};
  // Rgb8 keeps three bytes per pixel, so the 255 is not stored.
  return image::Image::filled(width, height, image::PixelFormat::Rgb8, {r, g, b, 255});
}

}  // namespace velmora::engine
