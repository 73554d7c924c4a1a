#pragma once
// Subject cut-out and subject focus for the photo feature.
//
// Cut-out: a foreground model separates the subject from its background; the subject is framed with
// an 8 % margin on a transparent or white canvas. Focus: the point a crop window is centred on, from
// the boxes of a "yolox_s" detector or, failing that, from where the photo has most edges.

namespace velmora::cutout {

// A point in fractions 0..1 of a picture's width and height, origin top left.
struct Focus {
  float x = 0.5f;
  float y = 0.5f;
};
inline constexpr Focus kCentre{0.5f, 0.5f};

}  // namespace velmora::cutout
