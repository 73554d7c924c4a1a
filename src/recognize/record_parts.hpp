#pragma once
// Two parts of a recognition record: the text of the objects a detector found, and the sharpness
// the blur check measures where a page's text lies.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace velmora::recognize {

// "{label} x{count}" per entry, labels in ascending order.
std::vector<std::string> format_label_counts(const std::map<std::string, std::size_t>& counts);

// The sharpness of the part of the picture inside the box (fractions of the picture); 0 when the
// box holds nothing of it.
double crop_sharpness(const image::ImageView& picture, float left, float top, float right, float bottom);

}  // namespace velmora::recognize
