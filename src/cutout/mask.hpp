#pragma once
// Foreground-mask arithmetic of the cut-out: from the model's probability map to an 8-bit mask, the
// subject's footprint in the scaled mask, the verdict on its share of the picture and the frame
// around it. Pure functions over plain buffers; no model and no picture type involved.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::cutout::detail {

// Side of the square the foreground model sees, and the number of values of its probability map.
inline constexpr std::uint32_t kModelSide = 1024;
inline constexpr std::size_t kMapValues = std::size_t{kModelSide} * kModelSide;

// A mask value at or above this is foreground.
inline constexpr std::uint8_t kForegroundLevel = 128;

// True when no value of the model output reaches 0.5 (values that are not numbers are passed over):
// the model found no clear subject.
bool output_is_weak(std::span<const float> output);

// The first kMapValues of `output` as an 8-bit mask, row by row: each value clamped to 0..1, times
// 255, rounded to nearest; a value that is not a number counts as 0. The caller makes sure the
// output is long enough.
std::vector<std::uint8_t> probability_to_mask(std::span<const float> output);

// Foreground pixels of a scaled mask (width x height, rows packed) and their bounding box,
// inclusive on all sides. The box is meaningless when count is 0.
struct Footprint {
  std::uint64_t count = 0;
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Footprint measure_foreground(std::span<const std::uint8_t> mask, std::uint32_t width,
                             std::uint32_t height);

// The warning for a subject of `count` pixels in a width x height picture: too small below 1 %,
// filling the picture above 97 %, else none (1 % and 97 % themselves pass).
std::optional<std::string_view> share_warning(std::uint64_t count, std::uint32_t width,
                                              std::uint32_t height);

// The frame of a cut-out subject: its box within the photo and the transparent margin on every
// side, 8 % of the box's longer side.
struct SubjectFrame {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::uint32_t margin = 0;
  std::uint32_t canvas_width() const { return width + 2 * margin; }
  std::uint32_t canvas_height() const { return height + 2 * margin; }
};
SubjectFrame frame_subject(const Footprint& foreground);

// Alpha of a cut-out pixel: the soft mask scales the photo's own alpha.
constexpr std::uint8_t masked_alpha(std::uint8_t mask, std::uint8_t alpha) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(mask) * alpha / 255u);
}

}  // namespace velmora::cutout::detail
