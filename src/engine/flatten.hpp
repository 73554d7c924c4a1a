#pragma once
// Flattening of a photographed page: finds the sheet of paper as a bright convex quadrilateral on
// a darker background and warps it into an upright rectangle. Every search step runs on a grey work
// copy of about 640 pixels; only the final warp touches the full picture.
//
// `flatten_document` never fails: whenever the sheet is not found clearly (too small or too large,
// touching the edge, not a convex four-corner shape, not bright enough against its surroundings)
// it gives nothing and the caller keeps its picture. No shared state; any thread.
#include <optional>

#include "image/image.hpp"

namespace velmora::engine {

// The flattened page as an 8-bit RGB picture (16..2400 pixels a side), or nothing. Any input format.
std::optional<image::Image> flatten_document(const image::ImageView& picture);

}  // namespace velmora::engine
