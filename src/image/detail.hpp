#pragma once
// Internal to src/image: shared helpers of the codecs and operations.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/image.hpp"

namespace velmora::image {

// Allocates a zeroed picture without the memory-cap check; for operations whose output is bounded
// by an input that exists.
Image allocate_unchecked(std::uint32_t width, std::uint32_t height, PixelFormat format);

}  // namespace velmora::image

namespace velmora::image::detail {

using FileFormat = ImageFormat;

// Files are read whole before decoding. No picture within the pixel cap needs a file larger than
// this (even stored uncompressed), so a larger one is refused before it is read into memory.
inline constexpr std::uint64_t kMaxFileBytes = 2 * kMaxPixelBytes;

// Unsigned integers stored big-endian (be) or little-endian (le) at p.
inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
inline std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[1]} << 8 | p[0]; }
inline std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
inline std::uint32_t le32(const std::uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

// The format named by the file-name extension (case-insensitive), or Unknown.
FileFormat format_from_extension(const std::filesystem::path& path);
// The format recognised from the first bytes of the file, or Unknown.
FileFormat format_from_signature(std::span<const std::uint8_t> head);

// The cap check: ok when width * height * channels fits in kMaxPixelBytes (checked multiplication).
Result<void> check_pixel_budget(std::uint64_t width, std::uint64_t height, std::uint32_t channels);

// A baseline JPEG (grey or YCbCr, sampling factors 1 and 2) decoded by our own decoder at 1/d,
// d = 2, 4 or 8, its coded data cut into up to `shares` parts decoded side by side on the thread
// pool; the picture is the same however many. Nothing for files it leaves to libjpeg-turbo, damaged
// ones included.
std::optional<Image> decode_baseline_reduced(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares);
// libjpeg-turbo's own decoding of a baseline JPEG at 1/d (d = 2, 4 or 8) spread over the pool: the
// coded data is cut into up to `shares` bands of whole block-group rows, each made a JPEG of its own
// (the first group's DC values coded afresh) that libjpeg-turbo decodes side by side. The pixels are
// those of libjpeg-turbo decoding the whole file, since at these scales it makes each row of block
// groups from that row alone. A file with restart markers is cut at markers that start a row (no
// pass over the data to find the bands), one without at the boundaries our own decoder finds for
// its shares. Nothing for restart markers never in step with the rows, colour planes libjpeg-turbo
// would upsample across rows, damage, or a band it warns about; the caller then decodes whole.
std::optional<Image> decode_turbo_in_bands(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares);

// What a JPEG's scans make the decoder read: the scans and, over all of them, the blocks of the
// components each holds. A baseline photo is read once (one scan); a progressive one about ten times.
struct JpegScans {
  std::uint64_t scans = 0;
  std::uint64_t blocks = 0;
};
JpegScans count_jpeg_scans(std::span<const std::uint8_t> jpeg);
// About a hundred progressive 24-megapixel photos' worth: a second or two of the decoder's time.
inline constexpr std::uint64_t kMaxJpegScanBlocks = 100'000'000;
// Refuses a JPEG whose scans read more than kMaxJpegScanBlocks blocks, before it is decoded.
Result<void> check_jpeg_scans(std::span<const std::uint8_t> jpeg);

std::string unsupported_format_text();
std::string unknown_format_text();

// Camera orientation, EXIF tag values 1..8.
enum class Orientation : std::uint8_t {
  None = 1,
  MirrorLeftRight = 2,
  HalfTurn = 3,
  MirrorTopBottom = 4,
  Transpose = 5,  // quarter turn clockwise, then mirror left-right
  QuarterClockwise = 6,
  Transverse = 7,  // quarter turn counter-clockwise, then mirror left-right
  QuarterCounterClockwise = 8,
};

// Reads the orientation tag from an EXIF block starting at its TIFF header ("II*\0" or "MM\0*");
// anything unreadable is None.
Orientation orientation_from_tiff_block(std::span<const std::uint8_t> tiff);
// The orientation a file declares (JPEG APP1, PNG eXIf, WebP EXIF, TIFF tag); None if it declares
// none or cannot be read.
Orientation read_orientation(std::span<const std::uint8_t> bytes, FileFormat format);
// The picture with the orientation applied (so it shows upright).
Image apply_orientation(const ImageView& picture, Orientation orientation);

// Decoders: whole file in memory. Each checks the header against the cap before allocating.
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<Image> decode_png(std::span<const std::uint8_t> bytes);
Result<Image> decode_gif(std::span<const std::uint8_t> bytes);
Result<Image> decode_bmp(std::span<const std::uint8_t> bytes);
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes);
Result<Image> decode_webp(std::span<const std::uint8_t> bytes);
Result<Image> decode_as(std::span<const std::uint8_t> bytes, FileFormat format);

// The size from the header only. May be given just the start of a file: an answer that lies
// further in is an error, and the caller tries again with the whole file.
Result<ImageSize> read_header(std::span<const std::uint8_t> bytes, FileFormat format);
Result<ImageSize> read_tiff_size(std::span<const std::uint8_t> bytes);

}  // namespace velmora::image::detail
