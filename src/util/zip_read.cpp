/*
 * Reads an open zip entry block by block until it ends, fails or passes the limit, keeping the
 * bytes read so far.
 */
#include "util/zip_read.hpp"

namespace velmora::zipread {

CappedRead read_capped(zip_file_t* file, std::uint64_t limit, std::size_t chunk, std::size_t first_chunk) {
  CappedRead r;
  std::size_t ask = first_chunk == 0 ? chunk : first_chunk;
  for (;;) {
    const std::size_t old = r.content.size();
    r.content.resize(old + ask);
    const zip_int64_t n = zip_fread(file, r.content.data() + old, ask);
    if (n < 0) {
      r.failure = zip_error_strerror(zip_file_get_error(file));
      r.content.resize(old);
      return r;
    }
    r.content.resize(old + static_cast<std::size_t>(n));
    // Checked after the read, so oversized content comes back up to one block past the limit.
    if (r.content.size() > limit) {
      r.too_large = true;
      return r;
    }
    if (n == 0) return r;
    ask = chunk;
  }
}

}  // namespace velmora::zipread
