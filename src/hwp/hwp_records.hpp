#pragma once
// The record stream of HWP 5 body sections: a 32-bit header per record (tag in bits 0-9, level in
// bits 10-19, size in bits 20-31; size 4095 means a second word holds the real size), then the
// record's data. The walk itself is public (doc_text.hpp); these are the tags the reader and the
// masking look for.
#include <cstdint>

#include "hwp/doc_text.hpp"

namespace velmora::hwp::detail {

inline constexpr std::uint32_t kTagParaText = 67;
inline constexpr std::uint32_t kTagCtrlHeader = 71;

}  // namespace velmora::hwp::detail
