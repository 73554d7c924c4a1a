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
inline constexpr std::uint32_t kTagListHeader = 72;
inline constexpr std::uint32_t kTagTable = 77;
inline constexpr std::uint32_t kTagCtrlData = 87;
inline constexpr std::uint32_t kTagTrackChange = 96;        // DocInfo
inline constexpr std::uint32_t kTagTrackChangeAuthor = 97;  // DocInfo

// A control's id as its header's first 32-bit word holds it: "gso " is 'g' << 24 | ... | ' '.
constexpr std::uint32_t control_id(const char (&id)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[3]));
}

}  // namespace velmora::hwp::detail
