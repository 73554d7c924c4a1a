/*
 * Turns detector counts into readable strings and measures how sharp one box of a picture is.
 * Neither function keeps state; the box arrives as fractions and is converted to pixels before the
 * engine scores that crop.
 */
#include "recognize/record_parts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/quality.hpp"
#include "util/numeric.hpp"

namespace velmora::recognize {

std::vector<std::string> format_label_counts(const std::map<std::string, std::size_t>& counts) {
  std::vector<std::string> out;
  out.reserve(counts.size());
  for (const auto& [label, count] : counts) out.push_back(fmt::format("{} x{}", label, count));
  return out;
}

double crop_sharpness(const image::ImageView& picture, float left, float top, float right, float bottom) {
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  // A negative edge is raised to 0 before the conversion to an unsigned pixel index.
  const auto x0 = sat_cast<std::uint32_t>(std::max(left * w, 0.0f));
  const auto y0 = sat_cast<std::uint32_t>(std::max(top * h, 0.0f));
  // At 1000 pixels wide, a box from 0.25 to 0.5 starts at 250 and wants 250 of the 750 columns
  // left. Tiny or inverted boxes still ask for 3 pixels, though the picture's edge may leave
  // fewer.
  const std::uint32_t wanted_w = std::max(sat_cast<std::uint32_t>((right - left) * w), 3u);
  const std::uint32_t wanted_h = std::max(sat_cast<std::uint32_t>((bottom - top) * h), 3u);
  // The comparison comes first because the unsigned subtraction would wrap around for a start
  // beyond the edge.
  const std::uint32_t avail_w = std::max(x0 <= picture.width ? picture.width - x0 : 0u, 1u);
  const std::uint32_t avail_h = std::max(y0 <= picture.height ? picture.height - y0 : 0u, 1u);
  if (x0 >= picture.width || y0 >= picture.height) return 0.0;  // the box lies outside the picture
  return engine::sharpness_score(
      image::crop_view(picture, x0, y0, std::min(avail_w, wanted_w), std::min(avail_h, wanted_h)));
}

}  // namespace velmora::recognize
