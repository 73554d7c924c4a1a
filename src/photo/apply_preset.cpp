#include "photo/apply_preset.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "photo/geometry.hpp"
#include "photo/messages.hpp"
#include "photo/quality_search.hpp"

namespace velmora::photo {

namespace {

using image::Image;
using image::ImageView;
using image::PixelFormat;

constexpr int kMinQuality = 45;
constexpr int kMaxQuality = 100;
constexpr std::uint8_t kPngQuality = 100;
constexpr std::uint32_t kBlurTaps = 17;
constexpr float kBlurSigma = 3.0f;
constexpr float kBlurDarken = 0.75f;
constexpr std::uint32_t kBlurReduction = 8;
constexpr std::uint32_t kMinShrinkWidth = 200;
constexpr std::uint64_t kBytesPerKib = 1024;

Size size_of(const ImageView& v) { return {v.width, v.height}; }

// Refuses, before any work, an output that could not be held in picture memory with `channels`
// samples per pixel.
Result<void> check_output_size(Size s, std::uint32_t channels = image::channel_count(PixelFormat::Rgba8)) {
  if (s.width == 0 || s.height == 0) return fail(std::string(messages::kOutputEmpty));
  const std::uint64_t bytes = std::uint64_t{s.width} * s.height * channels;
  if (bytes > image::kMaxPixelBytes) {
    return fail(fmt::format(fmt::runtime(messages::kOutputTooLarge), s.width, s.height));
  }
  return ok();
}

Result<Image> scale_window(const ImageView& picture, const Window& w, std::uint32_t pw, std::uint32_t ph) {
  const ImageView window = image::crop_view(picture, w.x, w.y, w.width, w.height);
  return image::resize_image(window, pw, ph, image::Filter::Lanczos3);
}

Image into_rgba(Image picture) {
  if (picture.format() == PixelFormat::Rgba8) return picture;
  return image::convert_image(picture.view(), PixelFormat::Rgba8);
}

// The "blur" background: a small centred crop at the canvas's aspect, blurred, enlarged and darkened.
Result<Image> blurred_background(const ImageView& picture, std::uint32_t pw, std::uint32_t ph) {
  auto small = crop_fill(picture, pw / kBlurReduction + 1, ph / kBlurReduction + 1, 0.5f, 0.5f);
  if (!small) return small;
  const Image blurred = image::gaussian_blur(small->view(), kBlurTaps, kBlurSigma);
  auto large = image::resize_image(blurred.view(), pw, ph, image::Filter::Triangle);
  if (!large) return large;
  Image canvas = into_rgba(std::move(*large));
  for (std::uint32_t y = 0; y < canvas.height(); ++y) {
    std::uint8_t* px = canvas.row(y);
    for (std::uint32_t x = 0; x < canvas.width(); ++x, px += 4) {
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(static_cast<float>(px[c]) * kBlurDarken);
    }
  }
  return canvas;
}

Result<Image> draw_watermark(const ImageView& picture, const Watermark& mark) {
  auto logo = image::open_image_file(mark.path);
  if (!logo) {
    return fail(fmt::format(fmt::runtime(messages::kLogoUnreadable), image::describe_open_failure(mark.path)));
  }
  const Size target = fit_within(size_of(logo->view()), logo_target_width(mark.scale, size_of(picture)), picture.height);
  auto scaled = image::resize_image(logo->view(), target.width, target.height, image::Filter::Lanczos3);
  if (!scaled) return scaled;
  Image rgba_logo = into_rgba(std::move(*scaled));
  const float opacity = std::clamp(mark.opacity, 0.0f, 1.0f);
  for (std::uint32_t y = 0; y < rgba_logo.height(); ++y) {
    std::uint8_t* px = rgba_logo.row(y);
    for (std::uint32_t x = 0; x < rgba_logo.width(); ++x, px += 4) {
      px[3] = static_cast<std::uint8_t>(std::clamp(static_cast<float>(px[3]) * opacity, 0.0f, 255.0f));
    }
  }
  Image canvas = image::convert_image(picture, PixelFormat::Rgba8);
  const Offset at = logo_position(mark.position, size_of(picture), target);
  if (auto drawn = image::composite_over_in_place(canvas, rgba_logo.view(), at.x, at.y); !drawn) {
    return std::move(drawn).take_error();
  }
  return canvas;
}

// "over" a white background: c' = (c a + 255 (255 - a)) / 255, rounded; the result is RGB.
Image flatten_on_white(const ImageView& picture) {
  Image out = image::convert_image(picture, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* s = picture.row(y);
    std::uint8_t* d = out.row(y);
    for (std::uint32_t x = 0; x < picture.width; ++x, s += 4, d += 3) {
      const std::uint32_t a = s[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

PresetOutput jpeg_output(image::Bytes bytes, const ImageView& picture, bool over_limit, int quality) {
  return {std::move(bytes), "jpg", picture.width, picture.height, over_limit, static_cast<std::uint8_t>(quality)};
}

// JPEG at the options' quality; over the cap, the highest quality from 45 that fits, then (for the
// modes whose size is free) the picture shrunk step by step.
Result<PresetOutput> encode_jpeg_within_cap(const ImageView& picture, const Preset& preset,
                                            const PhotoOptions& options) {
  const std::uint64_t cap = std::uint64_t{preset.max_kb} * kBytesPerKib;
  const int q0 = std::clamp<int>(options.quality, kMinQuality, kMaxQuality);
  // JPEG holds colour here: grey pictures are written as RGB; a picture with alpha is laid on white
  // first, since JPEG has no alpha and transparent pixels would otherwise show their stored colour.
  std::optional<Image> owned;
  ImageView working = picture;
  if (working.format == PixelFormat::Grey8) {
    owned = image::convert_image(working, PixelFormat::Rgb8);
    working = owned->view();
  } else if (working.format == PixelFormat::Rgba8) {
    owned = flatten_on_white(working);
    working = owned->view();
  }
  auto first = image::encode_jpeg(working, q0);
  if (!first) return std::move(first).take_error();
  if (cap == 0 || first->size() <= cap) return jpeg_output(std::move(*first), working, false, q0);

  const bool may_shrink = preset.mode != PresetMode::Fit && preset.mode != PresetMode::Crop;
  for (;;) {
    auto search = detail::search_quality(kMinQuality, q0, cap,
                                         [&](int q) { return image::encode_jpeg(working, q); });
    if (!search) return std::move(search).take_error();
    if (search->best) return jpeg_output(std::move(search->best->bytes), working, false, search->best->quality);
    if (!may_shrink || working.width < kMinShrinkWidth) {
      if (search->at_lowest) return jpeg_output(std::move(*search->at_lowest), working, true, kMinQuality);
      break;
    }
    const Size next = shrink_step(size_of(working));
    auto smaller = image::resize_image(working, next.width, next.height, image::Filter::Lanczos3);
    if (!smaller) return std::move(smaller).take_error();
    owned = std::move(*smaller);
    working = owned->view();
  }
  auto lowest = image::encode_jpeg(working, kMinQuality);
  if (!lowest) return std::move(lowest).take_error();
  return jpeg_output(std::move(*lowest), working, true, kMinQuality);
}

}  // namespace

Result<Image> crop_fill(const ImageView& picture, std::uint32_t pw, std::uint32_t ph, float fx, float fy) {
  if (auto checked = check_output_size({pw, ph}); !checked) return std::move(checked).take_error();
  return scale_window(picture, crop_window(size_of(picture), pw, ph, fx, fy), pw, ph);
}

namespace {

// `fit_canvas` with the scaled size and place already planned (from the photo's full size).
Result<Image> fit_canvas_planned(const ImageView& picture, std::uint32_t pw, std::uint32_t ph, std::string_view fill,
                                 Size inner, Offset at) {
  if (auto checked = check_output_size({pw, ph}); !checked) return std::move(checked).take_error();
  auto scaled = image::resize_image(picture, inner.width, inner.height, image::Filter::Lanczos3);
  if (!scaled) return scaled;
  Result<Image> canvas = fail("");
  if (fill == "transparent") {
    canvas = Image::filled(pw, ph, PixelFormat::Rgba8, {0, 0, 0, 0});
  } else if (fill == "blur") {
    canvas = blurred_background(picture, pw, ph);
  } else {
    canvas = Image::filled(pw, ph, PixelFormat::Rgba8, {255, 255, 255, 255});
  }
  if (!canvas) return canvas;
  if (auto drawn = image::composite_over_in_place(*canvas, scaled->view(), at.x, at.y); !drawn) {
    return std::move(drawn).take_error();
  }
  return canvas;
}

// A window planned on the full-size photo, in the coordinates of `picture` (the photo at a reduced
// scale, or the same size).
Window scaled_window(const Window& w, Size full, Size picture) {
  if (full == picture) return w;
  const double sx = static_cast<double>(picture.width) / full.width;
  const double sy = static_cast<double>(picture.height) / full.height;
  const auto side = [](double v, std::uint32_t limit) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v)), 1, limit);
  };
  Window out;
  out.width = side(w.width * sx, picture.width);
  out.height = side(w.height * sy, picture.height);
  out.x = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::lround(w.x * sx)), picture.width - out.width);
  out.y = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::lround(w.y * sy)), picture.height - out.height);
  return out;
}

}  // namespace

Result<Image> fit_canvas(const ImageView& picture, std::uint32_t pw, std::uint32_t ph, std::string_view fill) {
  const Size inner = fit_within(size_of(picture), pw, ph);
  return fit_canvas_planned(picture, pw, ph, fill, inner, centre_offset({pw, ph}, inner));
}

Result<PresetOutput> apply_preset(const ImageView& picture, const Preset& preset, const PhotoOptions& options,
                                  float fx, float fy) {
  return apply_preset(picture, size_of(picture), preset, options, fx, fy);
}

Result<PresetOutput> apply_preset(const ImageView& picture, Size full, const Preset& preset,
                                  const PhotoOptions& options, float fx, float fy) {
  const GeometryPlan plan = plan_geometry(full, preset, options, fx, fy);
  // Canvases and watermarked pictures are RGBA; JPEG needs at least RGB; else the format is kept.
  std::uint32_t channels = picture.channels();
  if (plan.shape == Shape::kFitCanvas || has_watermark(options)) {
    channels = image::channel_count(PixelFormat::Rgba8);
  } else if (options.format != "png") {
    channels = std::max(channels, image::channel_count(PixelFormat::Rgb8));
  }
  if (auto checked = check_output_size(plan.output, channels); !checked) return std::move(checked).take_error();

  // The geometry step; a picture the mode leaves as it is is not copied.
  std::optional<Image> shaped;
  switch (plan.shape) {
    case Shape::kFitCanvas: {
      auto canvas =
          fit_canvas_planned(picture, preset.width, preset.height, effective_fill(preset, options), plan.inner, plan.at);
      if (!canvas) return std::move(canvas).take_error();
      shaped = std::move(*canvas);
      break;
    }
    case Shape::kCrop: {
      auto cropped = scale_window(picture, scaled_window(plan.window, full, size_of(picture)), preset.width,
                                  preset.height);
      if (!cropped) return std::move(cropped).take_error();
      shaped = std::move(*cropped);
      break;
    }
    case Shape::kWidth:
    case Shape::kLong:
      if (plan.output != size_of(picture) || full != size_of(picture)) {
        auto scaled = image::resize_image(picture, plan.output.width, plan.output.height, image::Filter::Lanczos3);
        if (!scaled) return std::move(scaled).take_error();
        shaped = std::move(*scaled);
      }
      break;
  }
  ImageView current = shaped ? shaped->view() : picture;

  if (has_watermark(options)) {
    auto marked = draw_watermark(current, *options.watermark);
    if (!marked) return std::move(marked).take_error();
    shaped = std::move(*marked);
    current = shaped->view();
  }

  if (options.format == "png") {
    auto png = image::encode_png(current);
    if (!png) return std::move(png).take_error();
    const std::uint64_t cap = std::uint64_t{preset.max_kb} * kBytesPerKib;
    const bool over = cap != 0 && png->size() > cap;
    return PresetOutput{std::move(*png), "png", current.width, current.height, over, kPngQuality};
  }
  return encode_jpeg_within_cap(current, preset, options);
}

}  // namespace velmora::photo
