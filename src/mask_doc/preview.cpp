/*
 * Builds the replacement previews of a masked copy: text cut from the masked paragraphs, and a
 * white picture that takes its size and format from the stored one. When the stored picture cannot
 * be followed, the result falls back to PNG, to a single pixel and at last to empty bytes.
 */
#include "image/image.hpp"
#include "mask_doc/mask_doc.hpp"
#include "util/text.hpp"

namespace velmora::mask_doc {
namespace {

constexpr std::size_t kPreviewChars = 1023;
constexpr int kJpegQuality = 90;

Result<image::Bytes> encode_as(const image::ImageView& picture, image::ImageFormat format) {
  switch (format) {
    case image::ImageFormat::Jpeg: return image::encode_jpeg(picture, kJpegQuality);
    case image::ImageFormat::Gif: return image::encode_gif(picture);
    case image::ImageFormat::Bmp: return image::encode_bmp(picture);
    default: return image::encode_png(picture);
  }
}

}  // namespace

std::string masked_preview_text(const std::vector<std::string>& masked_texts) {
  std::string joined;
  for (std::size_t i = 0; i < masked_texts.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += masked_texts[i];
  }
  // The cut comes after joining, so each separator uses up two of the characters.
  return std::string(text::first_code_points(joined, kPreviewChars));
}

Bytes blank_preview_image(std::span<const std::uint8_t> picture) {
  image::ImageFormat format = image::guess_image_format(picture);
  // Settled before the size is read, so unrecognised bytes are still tried as a PNG.
  if (format == image::ImageFormat::Unknown) format = image::ImageFormat::Png;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  if (const auto size = image::read_image_size(picture, format)) {
    // A header that claims a zero side gets 1 instead.
    width = std::max<std::uint32_t>(size->width, 1);
    height = std::max<std::uint32_t>(size->height, 1);
  }
  auto white = image::Image::filled(width, height, image::PixelFormat::Rgb8, {255, 255, 255, 255});
  // A header may claim more pixels than a picture may hold; the preview is then a single pixel.
  if (!white) white = image::Image::filled(1, 1, image::PixelFormat::Rgb8, {255, 255, 255, 255});
  if (!white) return {};
  // A failed encoding is retried as PNG at the same size; empty bytes are returned only if that
  // fails too.
  if (auto encoded = encode_as(white->view(), format)) return std::move(*encoded);
  if (auto png = image::encode_png(white->view())) return std::move(*png);
  return {};
}

}  // namespace velmora::mask_doc
