/*
 * Converts between raw deflate data and plain bytes in memory through zlib. Inflating grows the
 * output chunk by chunk so the caller's limit can stop it early, while deflating sizes its buffer
 * up front and finishes in one call. Both end their zlib stream on each path after a successful
 * init.
 */
#include "hwp/raw_deflate.hpp"

#include <zlib.h>

#include <algorithm>

namespace velmora::hwp::detail {
namespace {

// A negative value makes zlib read and write bare deflate data, with no header and no checksum,
// over a 32 KiB window.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;
constexpr std::size_t kChunk = 256 * 1024;

std::string zlib_text(const z_stream& stream, int code) {
  return stream.msg != nullptr ? stream.msg : zError(code);
}

}  // namespace

Result<Bytes, InflateError> raw_inflate(std::span<const std::uint8_t> data, std::uint64_t limit) {
  z_stream stream{};
  if (const int rc = inflateInit2(&stream, kRawWindowBits); rc != Z_OK) {
    return InflateError{false, zlib_text(stream, rc)};
  }
  Bytes out;
  std::size_t fed = 0;
  int rc = Z_OK;
  for (;;) {
    if (stream.avail_in == 0 && fed < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - fed, UINT32_MAX);
      stream.next_in = const_cast<Bytef*>(data.data() + fed);
      stream.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const std::size_t old = out.size();
    out.resize(old + kChunk);
    stream.next_out = out.data() + old;
    stream.avail_out = static_cast<uInt>(kChunk);
    rc = inflate(&stream, Z_NO_FLUSH);
    out.resize(old + kChunk - stream.avail_out);
    // Checked after each chunk, so the buffer passes the limit by at most one 256 KiB chunk before
    // the data is refused.
    if (out.size() > limit) {
      inflateEnd(&stream);
      return InflateError{true, {}};
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only means no progress was possible. With all input fed and used up, the stream
    // was cut short; empty input ends here too. Otherwise the loop goes on with fresh input or
    // output space.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && fed == data.size()) {
      inflateEnd(&stream);
      return InflateError{false, "unexpected end of compressed data"};
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string text = zlib_text(stream, rc);
      inflateEnd(&stream);
      return InflateError{false, std::move(text)};
    }
  }
  inflateEnd(&stream);
  return out;
}

Result<Bytes> raw_deflate(std::span<const std::uint8_t> data, int level) {
  z_stream stream{};
  if (const int rc = deflateInit2(&stream, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
      rc != Z_OK) {
    return fail(zlib_text(stream, rc));
  }
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::string text = zlib_text(stream, rc);
    deflateEnd(&stream);
    return fail(text);
  }
  // The buffer had the worst-case size, so it is cut to the bytes written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace velmora::hwp::detail
