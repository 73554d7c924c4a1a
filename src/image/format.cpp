// Recognising a picture format by file-name extension and by file signature.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "image/detail.hpp"
#include "util/file_kind.hpp"

namespace velmora::image::detail {

// Compares lower-case names without a dot. The name alone decides; the file is not read.
FileFormat format_from_extension(const std::filesystem::path& path) {
  const std::string ext = files::lowercase_extension(path);
  if (ext == "png") return FileFormat::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return FileFormat::Jpeg;
  if (ext == "gif") return FileFormat::Gif;
  if (ext == "bmp" || ext == "dib") return FileFormat::Bmp;
  if (ext == "tif" || ext == "tiff") return FileFormat::Tiff;
  if (ext == "webp") return FileFormat::WebP;
  if (ext == "heic" || ext == "heif") return FileFormat::Heif;
  return FileFormat::Unknown;
}

// Looks at no more than the first 12 bytes. A shorter head is accepted and simply fails the
// signatures that do not fit in it.
FileFormat format_from_signature(std::span<const std::uint8_t> head) {
  // Compares n bytes at offset `at`, checking the size first. The length is explicit because the
  // TIFF signatures contain a zero byte.
  const auto starts = [&](const char* sig, std::size_t n, std::size_t at = 0) {
    return head.size() >= at + n && std::memcmp(head.data() + at, sig, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
  if (starts("\xff\xd8\xff", 3)) return FileFormat::Jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return FileFormat::Gif;
  // Other file types also begin with "RIFF", so the form name at byte 8 is needed too; bytes 4 to
  // 7 hold the size and are skipped.
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return FileFormat::WebP;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return FileFormat::Tiff;
  if (starts("BM", 2)) return FileFormat::Bmp;
  // Bytes 0 to 3 are the size of the first box, so "ftyp" and the major brand are compared from
  // byte 4. The list of compatible brands after them is not searched.
  if (starts("ftypheic", 8, 4) || starts("ftypheix", 8, 4) || starts("ftypmif1", 8, 4) ||
      starts("ftypmsf1", 8, 4) || starts("ftyphevc", 8, 4)) {
    return FileFormat::Heif;
  }
  return FileFormat::Unknown;
}

Result<Image> decode_as(std::span<const std::uint8_t> bytes, FileFormat format) {
  switch (format) {
    case FileFormat::Png: return decode_png(bytes);
    case FileFormat::Jpeg: return decode_jpeg(bytes);
    case FileFormat::Gif: return decode_gif(bytes);
    case FileFormat::Bmp: return decode_bmp(bytes);
    case FileFormat::Tiff: return decode_tiff(bytes);
    case FileFormat::WebP: return decode_webp(bytes);
    // Recognised but not decoded, so it gets its own message instead of the one for an unknown
    // format.
    case FileFormat::Heif: return fail(unsupported_format_text());
    case FileFormat::Unknown: break;
  }
  return fail(unknown_format_text());
}

}  // namespace velmora::image::detail
