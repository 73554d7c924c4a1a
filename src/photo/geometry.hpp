#pragma once
// The geometry decisions of fitting a photo to a preset, without pixels: whether a crop preset
// crops, the crop window, the scaled sizes of each mode, canvas and logo offsets, the shrink step.
// Single precision where the results must match the page's figures (crop loss, crop window, logo).
#include <cstdint>
#include <span>
#include <string_view>

#include "photo/preset.hpp"

namespace velmora::photo {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A signed position: logos may hang over the picture's edge and are clipped when drawn.
struct Offset {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

struct Window {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Window&, const Window&) = default;
};

// Share of the picture a crop to the preset's aspect cuts away; 0 unless mode is "crop" and all
// four sides are non-zero.
float crop_loss(std::uint32_t w, std::uint32_t h, const Preset& preset);

// Whether a crop preset really crops (else it is fitted on a canvas).
bool should_crop(std::uint32_t w, std::uint32_t h, const Preset& preset, bool no_crop, bool auto_fit);

// `src` scaled to fit within box_w x box_h keeping its aspect ratio (small pictures grow); each side
// rounded and at least 1.
Size fit_within(Size src, std::uint32_t box_w, std::uint32_t box_h);

// The window of `src` at the aspect pw:ph centred on the focus point (fractions of the picture),
// kept inside the picture.
Window crop_window(Size src, std::uint32_t pw, std::uint32_t ph, float fx, float fy);

// Where `inner` sits centred on `canvas` (halves rounded down).
Offset centre_offset(Size canvas, Size inner);

// Mode "width": exactly `pw` wide, the height following the aspect ratio.
Size width_mode_size(Size src, std::uint32_t pw);

// The next, smaller working size of the file-size search: the picture fitted within 85 % of each
// side.
Size shrink_step(Size src);

// How the geometry step treats one picture for one preset.
enum class Shape {
  kFitCanvas,  // scaled within the preset's box, centred on a canvas of exactly its size
  kCrop,       // a window at the preset's aspect, scaled to exactly its size
  kWidth,      // scaled to exactly the preset's width
  kLong,       // the long side limited to the preset's width; never enlarged
};

struct GeometryPlan {
  Shape shape = Shape::kLong;
  Size output;  // size of the picture after the geometry step
  Size inner;   // kFitCanvas: the scaled photo; otherwise equal to `output`
  Offset at;    // kFitCanvas: where the scaled photo is drawn
  Window window;  // kCrop: the window cut out of the source
};

// The plan for a picture of `src` (focus point as given; replaced by the centre when `smart` is
// off).
GeometryPlan plan_geometry(Size src, const Preset& preset, const PhotoOptions& options, float fx,
                           float fy);

// How many times smaller on each side a photo of `full` may be decoded and still leave at least
// `margin` source pixels per output pixel, along each side, for every preset (1: it needs full resolution). Only the
// sizes matter, so the focus point is not needed.
std::uint32_t max_reduction(Size full, std::span<const Preset> presets, const PhotoOptions& options,
                            float margin);

// Where the logo goes: its target width (the logo is fitted within target_width x picture height)
// and, once its scaled size is known, its position.
std::uint32_t logo_target_width(float scale, Size picture);
Offset logo_position(std::string_view position, Size picture, Size logo);

}  // namespace velmora::photo
