#pragma once
// A photo decoded for fitting: at full size, or as small as the presets allow, and the steps of the
// fit that preview and run share.
#include <cstdint>
#include <filesystem>
#include <span>

#include "image/image.hpp"
#include "photo/cut_out_photo.hpp"
#include "photo/geometry.hpp"
#include "photo/preset.hpp"
#include "util/result.hpp"

namespace velmora::photo {

// Decodes a photo with its camera orientation applied. HEIC/HEIF photos are refused by their
// extension without reading the file.
Result<image::Image> load_photo(const std::filesystem::path& path);

// A photo as small as `presets` allow (at least 1.5 times the pixels along each side that each output
// draws from it, see max_reduction) with its full size; the whole photo when the cut-out is asked for. Same refusals
// and messages as load_photo.
struct LoadedPhoto {
  image::Image picture;
  Size full;
};
Result<LoadedPhoto> load_photo_for(const std::filesystem::path& path, std::span<const Preset> presets,
                                   const PhotoOptions& options);

// 1.5 source pixels per output pixel along each side (2.25 times the pixels) keep the Lanczos
// result within about 50 dB PSNR of the full decode on camera-like photos (photo_scale_quality).
inline constexpr float kDecodeMargin = 1.5f;

// How a photo was decoded, for the preview cache.
struct DecodedAs {
  std::uint32_t reduction = 1;
  bool fixed = false;  // not a JPEG: at full size whatever the presets allow
};

// load_photo_for, also telling how the photo was decoded; a preview spreads the decoding over the
// pool, a run decodes each photo on its own thread.
Result<LoadedPhoto> load_photo_scaled(const std::filesystem::path& path, std::span<const Preset> presets,
                                      const PhotoOptions& options, DecodedAs& how, bool for_preview);

// Whether the fit looks for the subject: smart cropping on, cropping allowed, and a crop preset.
bool wants_focus(const PhotoOptions& options, bool any_crop);

// The size the geometry is planned on: the photo's full size, unless the cut-out framed a new
// picture (which is then whole, as the cut-out works only on whole photos).
Size picture_full_size(const CutPhoto& cut, bool cutout_asked, Size full);

}  // namespace velmora::photo
