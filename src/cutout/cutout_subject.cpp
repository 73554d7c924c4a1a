// Cutting the subject out of one photo. Input: any 8-bit picture. Output: either the photo as it
// was (no session, cut-out off, or no usable subject, with a warning), or the subject's bounding
// box with a soft-edged alpha on a transparent canvas with an 8 % margin, flattened onto white
// unless the user asked for a transparent background.
//
// The model always sees 1024 x 1024 (triangle filter, aspect not kept); its probability map is
// scaled back to the photo's full size with the triangle filter, so the cut-out keeps the photo's
// resolution.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cutout/cutout.hpp"
#include "cutout/mask.hpp"
#include "cutout/messages.hpp"
#include "engine/session.hpp"

namespace velmora::cutout {
namespace {

using detail::kMapValues;
using detail::kModelSide;

constexpr std::string_view kShortOutput =
    "배경 지우기 모델의 결과가 모자라요: 값 {}개 (1024×1024개가 필요해요)";

CutoutResult unchanged(image::Image photo, std::optional<std::string_view> warning) {
  CutoutResult r{std::move(photo), Framing::kUnchanged, std::nullopt};
  if (warning) r.warning = std::string(*warning);
  return r;
}

// The model's probability map for the photo, row by row, at least kMapValues long.
Result<std::vector<float>> run_foreground_model(const image::ImageView& photo,
                                                engine::Session& session) {
  auto scaled = image::resize_image(photo, kModelSide, kModelSide, image::Filter::Triangle);
  if (!scaled) return std::move(scaled).take_error();
  std::vector<float> input(3 * kMapValues);
  const image::TensorNorm norm{
      image::ChannelOrder::Rgb, 255.0f, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}};
  if (auto packed = image::pack_planar(scaled->view(), input, kModelSide, kModelSide, norm);
      !packed) {
    return std::move(packed).take_error();
  }
  const std::int64_t side = kModelSide;
  auto output = engine::run_session(session, {1, 3, side, side}, std::move(input));
  if (!output) return fail(output.error().display());
  // A model that gives less than its contract promises fails this photo; nothing past the end is
  // read.
  if (output->data.size() < kMapValues)
    return fail(fmt::format(fmt::runtime(kShortOutput), output->data.size()));
  return std::move(output->data);
}

// The soft mask at the photo's size.
Result<image::Image> scaled_mask(std::span<const float> output, std::uint32_t width,
                                 std::uint32_t height) {
  const std::vector<std::uint8_t> levels = detail::probability_to_mask(output);
  auto mask = image::Image::create(kModelSide, kModelSide, image::PixelFormat::Grey8);
  if (!mask) return mask;
  std::memcpy(mask->data(), levels.data(), levels.size());
  return image::resize_image(mask->view(), width, height, image::Filter::Triangle);
}

// The subject's box of the photo as RGBA, its alpha scaled by the soft mask.
image::Image masked_subject(const image::ImageView& photo, const image::Image& mask,
                            const detail::SubjectFrame& frame) {
  image::Image subject =
      image::convert_image(image::crop_view(photo, frame.x, frame.y, frame.width, frame.height),
                           image::PixelFormat::Rgba8);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    std::uint8_t* px = subject.row(y);
    const std::uint8_t* m = mask.row(frame.y + y) + frame.x;
    for (std::uint32_t x = 0; x < frame.width; ++x, px += 4)
      px[3] = detail::masked_alpha(m[x], px[3]);
  }
  return subject;
}

}  // namespace

Result<CutoutResult> cutout_subject(image::Image photo, const CutoutOptions& options,
                                    engine::Session* session) {
  if (session == nullptr || !options.cut_out) return unchanged(std::move(photo), {});
  const std::uint32_t w = photo.width();
  const std::uint32_t h = photo.height();

  auto output = run_foreground_model(photo.view(), *session);
  if (!output) return std::move(output).take_error();
  if (detail::output_is_weak(*output)) {
    return unchanged(std::move(photo), kNoClearSubject);
  }
  auto mask = scaled_mask(*output, w, h);
  if (!mask) return std::move(mask).take_error();

  const detail::Footprint foreground = detail::measure_foreground(mask->pixels(), w, h);
  if (const auto warning = detail::share_warning(foreground.count, w, h)) {
    return unchanged(std::move(photo), warning);
  }

  const detail::SubjectFrame frame = detail::frame_subject(foreground);
  const image::Image subject = masked_subject(photo.view(), *mask, frame);
  auto canvas =
      image::Image::create(frame.canvas_width(), frame.canvas_height(), image::PixelFormat::Rgba8);
  if (!canvas) return std::move(canvas).take_error();
  if (auto drawn =
          image::composite_over_in_place(*canvas, subject.view(), frame.margin, frame.margin);
      !drawn) {
    return std::move(drawn).take_error();
  }

  if (options.background == Background::kTransparent) {
    return CutoutResult{std::move(*canvas), Framing::kTransparent, std::nullopt};
  }
  auto white = image::Image::filled(canvas->width(), canvas->height(), image::PixelFormat::Rgba8,
                                    {255, 255, 255, 255});
  if (!white) return std::move(white).take_error();
  if (auto drawn = image::composite_over_in_place(*white, canvas->view(), 0, 0); !drawn) {
    return std::move(drawn).take_error();
  }
  return CutoutResult{image::convert_image(white->view(), image::PixelFormat::Rgb8),
                      Framing::kOnWhite, std::nullopt};
}

}  // namespace velmora::cutout
