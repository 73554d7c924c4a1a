/*
 * Decodes photos for the fit, whole or reduced, and holds small decisions about focus and planning
 * size. load_photo_scaled passes max_reduction to the decoder as a callback, because the scale
 * depends on the full size, known once the file is opened. The full size travels with the picture
 * so that the geometry can still be planned on it.
 */
#include "photo/photo_load.hpp"

#include <fmt/format.h>

#include <string>

#include "photo/messages.hpp"
#include "util/file_kind.hpp"

namespace velmora::photo {

namespace fs = std::filesystem;

Result<image::Image> load_photo(const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  if (ext == "heic" || ext == "heif") return fail(std::string(messages::kHeicRefused));
  auto opened = image::open_image(path);
  if (!opened) {
    return fail(fmt::format(fmt::runtime(messages::kPhotoUnreadable), image::describe_open_failure(path)));
  }
  return std::move(opened->image);
}

Result<LoadedPhoto> load_photo_scaled(const fs::path& path, std::span<const Preset> presets,
                                      const PhotoOptions& options, DecodedAs& how, bool for_preview) {
  // The cut-out needs the whole photo, so the presets are not consulted; `how` keeps the values
  // the caller gave it.
  if (options.cutout) {
    auto whole = load_photo(path);
    if (!whole) return std::move(whole).take_error();
    const Size full{whole->width(), whole->height()};
    return LoadedPhoto{std::move(*whole), full};
  }
  const std::string ext = files::lowercase_extension(path);
  if (ext == "heic" || ext == "heif") return fail(std::string(messages::kHeicRefused));
  bool asked = false;  // only JPEG files are decoded at the scale the presets allow
  auto opened = image::open_image_scaled(path, [&](image::ImageSize full) {
    asked = true;
    return max_reduction({full.width, full.height}, presets, options, kDecodeMargin);
  }, for_preview ? image::JpegSplit::OwnDecoder : image::JpegSplit::None);
  if (!opened) {
    return fail(fmt::format(fmt::runtime(messages::kPhotoUnreadable), image::describe_open_failure(path)));
  }
  // If the decoder never asked for a scale, the photo is marked fixed, which lets the preview
  // cache reuse it for other presets.
  how = {opened->reduction, !asked};
  return LoadedPhoto{std::move(opened->image), {opened->full.width, opened->full.height}};
}

Result<LoadedPhoto> load_photo_for(const fs::path& path, std::span<const Preset> presets, const PhotoOptions& options) {
  DecodedAs how;
  return load_photo_scaled(path, presets, options, how, false);
}

// The preview asks twice: with the user's options before loading the detector, and with those
// returned by the cut-out, where a framed subject has set no_crop and ends the search.
bool wants_focus(const PhotoOptions& options, bool any_crop) {
  return options.smart && !options.no_crop && any_crop;
}

Size picture_full_size(const CutPhoto& cut, bool cutout_asked, Size full) {
  return cutout_asked ? Size{cut.picture.width(), cut.picture.height()} : full;
}

}  // namespace velmora::photo
