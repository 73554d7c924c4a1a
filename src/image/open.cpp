// open_image, open_image_bytes, open_image_file, decode_image_file, decode_image, save_image and save_rgb_image:
// choosing the format (signature or extension), reading files, applying the camera orientation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "image/detail.hpp"
#include "util/file_kind.hpp"
#include "util/files.hpp"

namespace velmora::image {
namespace {

using detail::FileFormat;

constexpr std::size_t kSignatureBytes = 16;
// The first read of decode_image_file, which goes on to the whole file only when the header is not
// found in it.
constexpr std::size_t kHeaderPrefixBytes = 64 * 1024;

std::string io_error(int err) { return "I/O error: " + files::errno_text(err); }

// Reads at most `limit` bytes from the start of the file (all of it when limit is 0). `whole` tells
// whether the file ended within what was read.
Result<Bytes> read_file(const std::filesystem::path& path, std::size_t limit, bool* whole = nullptr) {
  // The path is examined before it is opened, and this refusal goes out with its own text, without
  // the I/O prefix.
  if (auto refused = files::refuse_irregular(path)) return fail(std::move(*refused));
  auto opened = files::open_regular(path);
  if (!opened) return fail("I/O error: " + opened.error());
  const files::Fd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error(errno));
  std::size_t want = static_cast<std::size_t>(st.st_size);
  if (limit != 0 && want > limit) want = limit;
  // Tested after the limit is applied, so the header of a larger file can still be read from its
  // first bytes.
  if (want > detail::kMaxFileBytes) return fail("file too large: pictures over 1 GiB are not read");
  Bytes bytes(want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, want - done);
    if (n < 0) {
      // A signal interrupted the read before it gave any data; the same request is made again.
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    // The file became shorter after fstat. What was read is returned, cut to its real length
    // below, rather than an error.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  // A file of exactly 65536 bytes read with a 64 KiB limit is whole; one byte more and it is not.
  if (whole != nullptr) *whole = done >= static_cast<std::size_t>(st.st_size);
  return bytes;
}

// The signature wins over the fallback, so a PNG named .jpg is taken as PNG. The min is needed
// because first() must not ask for more bytes than there are.
FileFormat format_by_content(std::span<const std::uint8_t> bytes, FileFormat fallback) {
  const FileFormat by_signature = detail::format_from_signature(bytes.first(std::min(bytes.size(), kSignatureBytes)));
  return by_signature != FileFormat::Unknown ? by_signature : fallback;
}

Result<OpenedImage> open_by_content(const std::filesystem::path& path) {
  auto bytes = read_file(path, 0);
  if (!bytes) return std::move(bytes).take_error();
  return open_image_bytes(*bytes, path);
}

}  // namespace

// The name serves only for its extension, when the signature tells nothing; no file is opened
// here. The flag in the result says whether the camera orientation was applied to the pixels.
Result<OpenedImage> open_image_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) {
  const FileFormat format = format_by_content(bytes, detail::format_from_extension(name));
  auto decoded = detail::decode_as(bytes, format);
  if (!decoded) return std::move(decoded).take_error();
  // Read from the encoded bytes, since the decoded picture is only pixels.
  const detail::Orientation orientation = detail::read_orientation(bytes, format);
  if (orientation == detail::Orientation::None) return OpenedImage{std::move(*decoded), false};
  return OpenedImage{detail::apply_orientation(decoded->view(), orientation), true};
}

Result<OpenedImage> open_image(const std::filesystem::path& path) {
  auto opened = open_by_content(path);
  if (opened) return opened;
  // The second attempt reads the file again and goes by the extension alone, which helps when the
  // signature names a format that then fails to decode.
  auto second = open_image_file(path);
  // The codecs' texts ("unsupported image format", "JPEG decoding error: ...") would reach the page.
  if (!second) return fail(describe_open_failure_of(path));
  // open_image_file does not look at the orientation, so the picture comes as stored and the flag
  // is false.
  return OpenedImage{std::move(*second), false};
}

// Only the file's name goes into the text, not the directories above it.
std::string describe_open_failure_of(const std::filesystem::path& path) {
  return fmt::format("{}: {}", path.filename().string(), describe_open_failure(path));
}

// Goes by the extension alone and refuses HEIF and unknown extensions before touching the file.
// The content-based route has no such check and passes HEIF on to decode_as.
Result<Image> open_image_file(const std::filesystem::path& path) {
  const FileFormat format = detail::format_from_extension(path);
  if (format == FileFormat::Unknown || format == FileFormat::Heif) return fail(detail::unsupported_format_text());
  auto bytes = read_file(path, 0);
  if (!bytes) return std::move(bytes).take_error();
  return detail::decode_as(*bytes, format);
}

// Yields only the picture's size, from the header, without decoding pixels. The format comes from
// the extension, as in open_image_file.
Result<ImageSize> decode_image_file(const std::filesystem::path& path) {
  const FileFormat format = detail::format_from_extension(path);
  if (format == FileFormat::Unknown || format == FileFormat::Heif) return fail(detail::unsupported_format_text());
  bool whole = false;
  auto head = read_file(path, kHeaderPrefixBytes, &whole);
  if (!head) return std::move(head).take_error();
  auto size = detail::read_header(*head, format);
  // When the first read already held the whole file, a failure is final: a second read would bring
  // nothing new.
  if (size || whole) return size;
  // The header lies further in (large metadata before a JPEG frame header, a TIFF directory at
  // the end): read the whole file.
  auto bytes = read_file(path, 0);
  if (!bytes) return std::move(bytes).take_error();
  return detail::read_header(*bytes, format);
}

// There is no file name to fall back on, so bytes without a known signature reach decode_as as
// Unknown. The orientation is not applied here, unlike in open_image_bytes.
Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  return detail::decode_as(bytes, format_by_content(bytes, FileFormat::Unknown));
}

ImageFormat guess_image_format(std::span<const std::uint8_t> bytes) {
  return detail::format_from_signature(bytes.first(std::min(bytes.size(), kSignatureBytes)));
}

// The caller's format is used as given, without comparing it with the signature.
Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes, ImageFormat format) {
  return detail::read_header(bytes, format);
}

Result<void> save_image(const ImageView& picture, const std::filesystem::path& path) {
  constexpr int kSaveJpegQuality = 90;
  // Starts as the error, so that an extension without an encoder below leaves it in place and
  // nothing is written.
  Result<Bytes> encoded = fail(detail::unsupported_format_text());
  switch (detail::format_from_extension(path)) {
    case FileFormat::Png: encoded = encode_png(picture); break;
    case FileFormat::Jpeg: encoded = encode_jpeg(picture, kSaveJpegQuality); break;
    case FileFormat::Bmp: encoded = encode_bmp(picture); break;
    case FileFormat::Gif: encoded = encode_gif(picture); break;
    default: break;
  }
  if (!encoded) return std::move(encoded).take_error();
  // A view into encoded, not a copy, so encoded must live until the write is done.
  const std::string_view data(reinterpret_cast<const char*>(encoded->data()), encoded->size());
  if (auto written = files::atomic_write(path, data); !written) return fail("I/O error: " + written.error());
  return ok();
}

// Has its own settings for JPEG and PNG only; any other extension goes to save_image. A JPEG
// written here has quality 75, against 90 there.
Result<void> save_rgb_image(const ImageView& picture, const std::filesystem::path& path) {
  constexpr int kMosaicJpegQuality = 75;
  // Copies of whole photos: zlib level 3 writes a 12 MP PNG in a third of level 6's time, for a
  // file about a fifth larger.
  constexpr int kPngZlibLevel = 3;
  const std::string ext = files::lowercase_extension(path);
  const bool jpeg = ext == "jpg" || ext == "jpeg";
  if (!jpeg && ext != "png") return save_image(picture, path);
  auto encoded = jpeg ? encode_jpeg(picture, kMosaicJpegQuality) : encode_png(picture, kPngZlibLevel);
  if (!encoded) return std::move(encoded).take_error();
  const std::string_view data(reinterpret_cast<const char*>(encoded->data()), encoded->size());
  if (auto written = files::atomic_write(path, data); !written) return fail(written.error());
  return ok();
}

}  // namespace velmora::image
