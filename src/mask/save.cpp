// The masked copy: every box that is on painted black on its page picture, written as one picture
// (the first page) or as a new PDF holding nothing but the painted pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "image/image.hpp"
#include "mask/mask.hpp"
#include "pdf/image_pdf.hpp"
#include "pdf/pdf.hpp"
#include "util/numeric.hpp"
#include "util/same_file.hpp"
#include "util/text.hpp"

namespace velmora::mask {

namespace fs = std::filesystem;

namespace {

constexpr float kLongSidePoints = 842.0f;  // an A4 page's long side
constexpr std::string_view kSameAsSource = "원본과 다른 이름으로 저장해 주세요";
constexpr std::string_view kNoPicture = "그림이 없어요";

bool file_found(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as a
  // taken name.
  return fs::exists(fs::symlink_status(path, ec));
}

// 8-bit RGB; a picture with alpha is laid on white first, so clear areas stay light.
image::Image opaque_rgb(const image::Image& picture) {
  if (picture.format() != image::PixelFormat::Rgba8) {
    return image::convert_image(picture.view(), image::PixelFormat::Rgb8);
  }
  image::Image out = image::convert_image(picture.view(), image::PixelFormat::Rgb8);
  const std::uint8_t* src = picture.data();
  std::uint8_t* dst = out.data();
  // Widened before multiplying, so the pixel count of a very large picture does not wrap in 32
  // bits.
  const std::size_t pixels = std::size_t{picture.width()} * picture.height();
  for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
    const unsigned a = src[3];
    // Blends with white, the 127 rounding to the nearest value. Alpha 0 gives 255 and alpha 255
    // gives the source value back; black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + 255u * (255u - a) + 127u) / 255u);
  }
  return out;
}

// The picture of page `n` (1-based) as decoded, without its orientation tag, painted.
Result<image::Image> painted_page(const MaskPage& page, std::size_t n) {
  auto opened = image::open_image_file(page.image);
  if (!opened) return fail(fmt::format("{}쪽 그림을 열 수 없어요: {}", n, opened.error()));
  image::Image picture = opaque_rgb(*opened);
  paint_findings(picture, page.findings);
  return picture;
}

Result<std::string> save_pdf(const MaskDoc& doc, const fs::path& target) {
  // Makes one page on demand, so the painted pictures need not all be held at once. It only reads
  // doc, and the index counts from 0 while the page number in messages counts from 1.
  const auto make = [&doc](std::size_t i) -> Result<pdf::ImagePdfPage> {
    auto picture = painted_page(doc.pages[i], i + 1);
    if (!picture) return fail(picture.error());
    const float w = static_cast<float>(picture->width());
    const float h = static_cast<float>(picture->height());
    std::pair<float, float> size;
    if (i < doc.page_sizes.size()) {
      // For example, a 595 x 842 page whose picture is 1684 x 1190 becomes 842 x 595. A square
      // picture or a square page keeps the size as given.
      size = doc.page_sizes[i];
      // A page read turned upright shows its picture turned a quarter from the page: the page
      // takes the picture's side, so nothing is stretched.
      if ((w > h && size.first < size.second) || (w < h && size.first > size.second)) std::swap(size.first, size.second);
    } else {
      // One factor for both sides keeps the proportions: a 1000 x 2000 picture gets 0.421 and
      // becomes 421 x 842 points.
      const float factor = kLongSidePoints / std::max(w, h);
      size = {w * factor, h * factor};
    }
    return pdf::ImagePdfPage{size.first, size.second, std::move(*picture)};
  };
  auto written = pdf::write_image_pdf(target, doc.pages.size(), make);
  if (!written) {
    // A page's own message already says which page failed, so it is passed on without the general
    // text about saving.
    if (written.error().page) return fail(written.error().text);
    return fail(fmt::format("PDF 를 저장할 수 없어요: {}", written.error().text));
  }
  return target.string();
}

}  // namespace

std::string masked_copy_name(const MaskDoc& doc) {
  const fs::path source(doc.path);
  std::string stem = source.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) stem = "문서";
  const std::string_view ext = doc.is_pdf ? "pdf" : "png";
  const fs::path folder = source.parent_path();
  std::string name = fmt::format("{}_가림.{}", stem, ext);
  for (std::uint64_t n = 2; file_found(folder / name); ++n) name = fmt::format("{}_가림{}.{}", stem, n, ext);
  return name;
}

void paint_findings(image::Image& picture, std::span<const Finding> findings) {
  const std::uint32_t w = picture.width();
  const std::uint32_t h = picture.height();
  // Rounds outwards, so a pixel that a box only partly touches is painted too: at width 100, edges
  // 0.105 and 0.255 give columns 10 up to but not including 26. Taking the smaller and the larger
  // edge lets a box be drawn from any corner.
  const auto low = [](float a, float b, std::uint32_t size) {
    return sat_cast<std::uint32_t>(std::floor(std::fmin(a, b) * static_cast<float>(size)));
  };
  const auto high = [](float a, float b, std::uint32_t size) {
    return std::min(sat_cast<std::uint32_t>(std::ceil(std::fmax(a, b) * static_cast<float>(size))), size);
  };
  for (const Finding& f : findings) {
    if (!f.on) continue;
    const std::uint32_t x0 = low(f.x1, f.x2, w);
    const std::uint32_t x_end = high(f.x1, f.x2, w);
    const std::uint32_t y0 = low(f.y1, f.y2, h);
    const std::uint32_t y_end = high(f.y1, f.y2, h);
    // The low side is not cut at the picture's edge, so a box wholly outside ends up with its
    // start at or past its end. Without this test the unsigned difference below would wrap to a
    // huge length.
    if (x0 >= x_end || y0 >= y_end) continue;
    for (std::uint32_t y = y0; y < y_end; ++y) {
      // Three bytes a pixel, which holds only for Rgb8; opaque_rgb brings page pictures into that
      // format before they are painted.
      std::memset(picture.row(y) + std::size_t{x0} * 3, 0, std::size_t{x_end - x0} * 3);
    }
  }
}

Result<std::string> mask_save_job(const MaskDoc& doc, const fs::path& target, pdf::PdfEnv pdf) {
  // Checked before anything is drawn or written, since saving over the source would destroy the
  // original.
  if (files::same_file(target, doc.path)) return fail(std::string(kSameAsSource));
  std::vector<std::string> pictures;
  for (const MaskPage& page : doc.pages) pictures.push_back(page.image);
  // Has to come before the painting, which opens the page pictures by file name and would not find
  // those still undrawn.
  if (auto drawn = pdf::draw_recorded_pages(pdf, pictures); !drawn) return fail(drawn.error());
  if (doc.is_pdf) return save_pdf(doc, target);
  // Guards the front() below. A picture document is saved from its first page alone.
  if (doc.pages.empty()) return fail(std::string(kNoPicture));
  auto picture = painted_page(doc.pages.front(), 1);
  if (!picture) return fail(picture.error());
  if (auto saved = image::save_rgb_image(picture->view(), target); !saved) {
    return fail(fmt::format("저장하지 못했어요: {}", saved.error()));
  }
  return target.string();
}

}  // namespace velmora::mask
