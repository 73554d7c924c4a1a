#pragma once
// The scan of one photo: the picture opened upright, its faces, people and plates found.
#include <string>

#include "blur/blur.hpp"
#include "blur/engines.hpp"
#include "util/result.hpp"

namespace velmora::blur {

// Opens the picture at `path` with its orientation tag applied (the page shows it upright) and finds
// its spots: faces first when `faces` is on, then people and plates in the detector's order.
// Errors: "사진을 열 수 없어요: {}" and the display text of a detector's EngineError.
// `fine_detection` is the process-wide flag for this scan.
Result<Photo> blur_scan_task(const BlurEngines& engines, const std::string& path, const BlurOptions& options,
                             bool fine_detection);

}  // namespace velmora::blur
