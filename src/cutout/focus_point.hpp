#pragma once
// The focus point: where a crop window is centred.

namespace velmora::cutout {

// A point in fractions 0..1 of a picture's width and height, origin top left.
struct Focus {
  float x = 0.5f;
  float y = 0.5f;
};
inline constexpr Focus kCentre{0.5f, 0.5f};

}  // namespace velmora::cutout
