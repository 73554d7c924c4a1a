#pragma once
// The record stream of HWP 5 body sections: a 32-bit header per record (tag in bits 0-9, size in
// bits 20-31; size 4095 means a second word holds the real size), then the record's data.
#include <cstdint>
#include <functional>
#include <span>

#include "mask_doc/mask_doc.hpp"

namespace velmora::mask_doc::detail {

inline constexpr std::uint32_t kTagParaText = 67;
inline constexpr std::uint32_t kTagCtrlHeader = 71;

// Calls visit(tag, data offset, data size) for every record; a record that runs past the end gives
// the truncation message. Fewer than four bytes left at the end are ignored.
Result<void> walk_records(std::span<const std::uint8_t> data,
                          const std::function<void(std::uint32_t, std::size_t, std::size_t)>& visit);

// The characters of a paragraph-text record's data (UTF-16LE code units with controls).
DocParagraph decode_para_text(std::span<const std::uint8_t> record);

}  // namespace velmora::mask_doc::detail
