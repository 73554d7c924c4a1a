#pragma once
// How sharp a picture is: the variance of the 4-neighbour Laplacian of its grey values, measured
// on a copy whose long side is at most 1000 pixels (triangle filter, sides at least 3). Higher is
// sharper; 0 means nothing could be measured. Callers treat a score below 15 as blurred.
#include "image/image.hpp"

namespace velmora::engine {

inline constexpr double kBlurredBelow = 15.0;

double sharpness_score(const image::ImageView& picture);

// The grey picture the score is measured on (empty when there is none).
image::Image sharpness_picture(const image::ImageView& picture);

}  // namespace velmora::engine
