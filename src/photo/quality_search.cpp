/*
 * Halves the quality range with one encode per step; the first encoder error ends the search and
 * drops any earlier fit.
 */
#include "photo/quality_search.hpp"

namespace velmora::photo::detail {

Result<QualitySearch> search_quality(int lo, int hi, std::uint64_t cap, const JpegEncoder& encode) {
  QualitySearch out;
  const int lowest = lo;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    auto bytes = encode(mid);
    if (!bytes) return std::move(bytes).take_error();
    if (bytes->size() <= cap) {
      // Every later mid is higher, so overwriting keeps the best fit.
      out.best = EncodedJpeg{std::move(*bytes), static_cast<std::uint8_t>(mid)};
      lo = mid + 1;
    } else {
      if (mid == lowest) out.at_lowest = std::move(*bytes);
      hi = mid - 1;
    }
  }
  return out;
}

}  // namespace velmora::photo::detail
