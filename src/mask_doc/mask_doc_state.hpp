#pragma once
// What each recent document scan read, so a save of a changed file is refused.
#include "mask_doc/doc_mask.hpp"

namespace velmora::mask_doc {

struct MaskDocState {
  ScanDigests scan_digests;
};

}  // namespace velmora::mask_doc
