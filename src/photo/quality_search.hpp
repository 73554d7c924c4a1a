#pragma once
// The JPEG quality search: the highest quality in lo..hi whose file is at most `cap` bytes, by
// bisection, assuming the size falls as the quality falls (at most six encodes over 45..100).
#include <cstdint>
#include <functional>
#include <optional>

#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::photo::detail {

using JpegEncoder = std::function<Result<image::Bytes>(int quality)>;

struct EncodedJpeg {
  image::Bytes bytes;
  std::uint8_t quality = 0;
};

struct QualitySearch {
  std::optional<EncodedJpeg> best;         // the highest quality that fitted
  std::optional<image::Bytes> at_lowest;   // the file at `lo`, when it was made and did not fit
};

Result<QualitySearch> search_quality(int lo, int hi, std::uint64_t cap, const JpegEncoder& encode);

}  // namespace velmora::photo::detail
