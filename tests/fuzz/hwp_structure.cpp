// The structure readers of word-processor documents: the first byte picks HWP 5 records (the rest is
// one section's plain record stream, also read as DocInfo) or an HWPX section part; the document is
// then cut into chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hwp/hwp.hpp"
#include "hwp/raw_items.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace detail = velmora::hwp::detail;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  detail::RawList body;
  if (data[0] % 2 == 0) {
    body = detail::hwp_body({rest}, rest);
  } else {
    const std::string xml(rest.begin(), rest.end());
    body = detail::hwpx_body({xml}, xml);
  }
  const velmora::hwp::HwpDocument document = detail::assemble(std::move(body));
  (void)velmora::hwp::chunk(document, 32);
  return 0;
}
