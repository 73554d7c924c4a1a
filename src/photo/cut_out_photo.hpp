#pragma once
// The cut-out step of fitting a photo, in the photo's own options: what the user asked of it, and
// how the options go on once a subject is framed (fitted whole, never cropped; a transparent
// background needs PNG).
#include <optional>
#include <string>

#include "cutout/cutout.hpp"
#include "image/image.hpp"
#include "photo/preset.hpp"
#include "util/result.hpp"

namespace velmora::photo {

// `cutout` and `cutout_bg` ("transparent", anything else white) as the cut-out step reads them.
cutout::CutoutOptions cutout_request(const PhotoOptions& options);

// The options once the step has framed the photo: as they were when it stayed unchanged; else
// no_crop on, and for a transparent canvas format "png" and fill "transparent", on white fill
// "white".
PhotoOptions options_after_cutout(PhotoOptions options, cutout::Framing framing);

struct CutPhoto {
  image::Image picture;
  PhotoOptions options;
  std::optional<std::string> warning;
};

// cutout::cutout_subject with the photo's options in and out.
Result<CutPhoto> cut_out_photo(image::Image photo, PhotoOptions options,
                               engine::Session* session);

}  // namespace velmora::photo
