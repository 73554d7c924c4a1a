#pragma once
// Fitting one decoded photo to one preset: the geometry (crop, fit on a canvas, fit to a width,
// limit the long side), the optional logo, and the encoding (PNG, or JPEG with the quality, and for
// some modes the size, searched so the file stays under the preset's cap).
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image.hpp"
#include "photo/geometry.hpp"
#include "photo/preset.hpp"
#include "util/result.hpp"

namespace velmora::photo {

struct PresetOutput {
  image::Bytes bytes;          // the encoded file
  std::string format;          // "png" or "jpg"; also the file extension
  std::uint32_t width = 0;     // of the encoded picture
  std::uint32_t height = 0;
  bool over_limit = false;     // larger than the preset's cap
  std::uint8_t quality = 100;  // JPEG quality used; 100 for PNG
};

// The finished file for `preset`. The focus point (fractions of the picture) centres crop windows.
// Errors: the logo's, the encoder's, or a refusal of an output too large to hold in memory.
Result<PresetOutput> apply_preset(const image::ImageView& picture, const Preset& preset,
                                  const PhotoOptions& options, float fx, float fy);

// The same for a photo decoded at a reduced scale: the geometry is planned on `full` (the photo's
// size at full resolution, so sizes and windows are those of the full photo) and carried out on
// `picture`, which shows the same scene with fewer pixels.
Result<PresetOutput> apply_preset(const image::ImageView& picture, Size full, const Preset& preset,
                                  const PhotoOptions& options, float fx, float fy);

// The picture scaled (Lanczos3) to fit within pw x ph, centred on an RGBA canvas of exactly that
// size: "transparent", "blur" (a darkened, blurred centre crop of the picture) or else white.
Result<image::Image> fit_canvas(const image::ImageView& picture, std::uint32_t pw, std::uint32_t ph,
                                std::string_view fill);

// The window at the aspect pw:ph around the focus point, scaled (Lanczos3) to exactly pw x ph.
// The format is kept.
Result<image::Image> crop_fill(const image::ImageView& picture, std::uint32_t pw, std::uint32_t ph, float fx,
                               float fy);

}  // namespace velmora::photo
