/*
 * Runs the cut-out on a photo in terms of the photo's own options. cut_out_photo turns them into a
 * cut-out request, then rewrites them from the framing that comes back. Later steps must use the
 * returned options, or they could crop into the framed subject.
 */
#include "photo/cut_out_photo.hpp"

#include <utility>

namespace velmora::photo {

cutout::CutoutOptions cutout_request(const PhotoOptions& options) {
  return {options.cutout, options.cutout_bg == "transparent" ? cutout::Background::kTransparent
                                                             : cutout::Background::kWhite};
}

PhotoOptions options_after_cutout(PhotoOptions options, cutout::Framing framing) {
  switch (framing) {
    case cutout::Framing::kUnchanged:
      break;
    case cutout::Framing::kTransparent:
      // With no_crop set, should_crop refuses, so even a crop preset is fitted on a canvas. JPEG
      // has no alpha channel, hence PNG.
      options.no_crop = true;
      options.format = "png";
      options.fill = "transparent";
      break;
    case cutout::Framing::kOnWhite:
      options.no_crop = true;
      options.fill = "white";
      break;
  }
  return options;
}

Result<CutPhoto> cut_out_photo(image::Image photo, PhotoOptions options,
                               engine::Session* session) {
  auto cut = cutout::cutout_subject(std::move(photo), cutout_request(options), session);
  if (!cut) return std::move(cut).take_error();
  return CutPhoto{std::move(cut->picture), options_after_cutout(std::move(options), cut->framing),
                  std::move(cut->warning)};
}

}  // namespace velmora::photo
