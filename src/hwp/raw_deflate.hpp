#pragma once
// Raw deflate (no zlib header) through zlib, as HWP 5 body streams store it.
#include <cstdint>
#include <span>
#include <string>

#include "hwp/doc_text.hpp"

namespace velmora::hwp::detail {

struct InflateError {
  bool too_large = false;  // the output passed the limit; refused while inflating
  std::string text;        // zlib's
};

// Inflates up to the end of the deflate stream (bytes after it are ignored); output beyond `limit`
// bytes is refused.
Result<Bytes, InflateError> raw_inflate(std::span<const std::uint8_t> data, std::uint64_t limit);

// Deflates at `level` (0..9).
Result<Bytes> raw_deflate(std::span<const std::uint8_t> data, int level);

}  // namespace velmora::hwp::detail
