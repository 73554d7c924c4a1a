// deskew_image: projection-profile tilt search and the bilinear rotation onto white.
//
// The search runs on a grey work copy of at most 800 pixels on the long side (converted to grey
// first, then resized with the triangle filter) and touches only its dark points: 41 coarse angles
// 0.5 degrees apart, then 11 fine ones 0.1 apart around the best, each one pass over the points.
// The full picture is read once, for the rotation, straight from its own pixel format (grey counts
// as three equal channels, alpha is dropped), row bands on the data-parallel pool.
#include "engine/deskew.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <tbb/parallel_for.h>

#include "engine/fill_image.hpp"
#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

constexpr float kWorkSide = 800.0f;
constexpr double kThresholdBelowMean = 40.0;
constexpr double kLeastThreshold = 30.0;
constexpr std::size_t kLeastDarkPoints = 200;
constexpr float kCoarseFrom = -10.0f;
constexpr float kCoarseTo = 10.0001f;
constexpr float kCoarseStep = 0.5f;
constexpr float kFineHalfSpan = 0.5f;
constexpr float kFineSlack = 0.0001f;
constexpr float kFineStep = 0.1f;
constexpr float kLeastTilt = 0.5f;
constexpr double kLeastGain = 1.02;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr std::uint8_t kWhite = 255;

// The grey work copy: converted first, so only one channel is resampled.
std::optional<image::Image> work_copy(const image::ImageView& picture) {
  const image::ImageSize size = deskew_work_size(picture.width, picture.height);
  image::Image grey = image::convert_image(picture, image::PixelFormat::Grey8);
  if (size.width == picture.width && size.height == picture.height) return grey;
  auto resized = image::resize_image(grey.view(), size.width, size.height, image::Filter::Triangle);
  if (!resized) return std::nullopt;
  return std::move(*resized);
}

std::vector<DarkPoint> dark_points(const image::Image& grey) {
  const std::uint32_t w = grey.width();
  const std::uint32_t h = grey.height();
  std::uint64_t sum = 0;
  for (const std::uint8_t v : grey.pixels()) sum += v;
  const double mean = static_cast<double>(sum) / static_cast<double>(std::max<std::uint64_t>(std::uint64_t{w} * h, 1));
  const double thr = std::max(mean - kThresholdBelowMean, kLeastThreshold);
  const float half_w = static_cast<float>(w) / 2.0f;
  const float half_h = static_cast<float>(h) / 2.0f;
  std::vector<DarkPoint> points;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = grey.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      if (row[x] < thr) points.push_back({static_cast<float>(x) - half_w, static_cast<float>(y) - half_h});
    }
  }
  return points;
}

struct Best {
  float angle = 0.0f;
  double score = -1.0;
  bool found = false;

  // Higher score wins; on equal scores the smaller tilt, then the one seen first.
  void offer(float a, double s) {
    if (!found || s > score || (s == score && std::fabs(a) < std::fabs(angle))) {
      angle = a;
      score = s;
      found = true;
    }
  }
};

Best search(std::span<const DarkPoint> points, float from, float to, float step) {
  Best best;
  for (float a = from; a <= to; a += step) best.offer(a, deskew_angle_score(points, a));
  return best;
}

// One channel count per instantiation, so the inner loop does not branch on the format.
template <std::uint32_t Ch>
void rotate_rows(const image::ImageView& in, image::Image& out, float sn, float cs,
                 std::uint32_t y_begin, std::uint32_t y_end) {
  const auto w = static_cast<std::int64_t>(in.width);
  const auto h = static_cast<std::int64_t>(in.height);
  const float half_wn = static_cast<float>(out.width()) / 2.0f;
  const float half_hn = static_cast<float>(out.height()) / 2.0f;
  const float half_w = static_cast<float>(in.width) / 2.0f;
  const float half_h = static_cast<float>(in.height) / 2.0f;
  static const std::uint8_t white[4] = {kWhite, kWhite, kWhite, kWhite};
  auto at = [&](std::int64_t x, std::int64_t y) -> const std::uint8_t* {
    if (x < 0 || y < 0 || x >= w || y >= h) return white;
    return in.row(static_cast<std::uint32_t>(y)) + static_cast<std::size_t>(x) * Ch;
  };
  for (std::uint32_t y = y_begin; y < y_end; ++y) {
    std::uint8_t* dst = out.row(y);
    const float dy = static_cast<float>(y) - half_hn;
    for (std::uint32_t x = 0; x < out.width(); ++x, dst += 3) {
      const float dx = static_cast<float>(x) - half_wn;
      const float sx = cs * dx - sn * dy + half_w;
      const float sy = sn * dx + cs * dy + half_h;
      const float fx0 = std::floor(sx);
      const float fy0 = std::floor(sy);
      const auto x0 = static_cast<std::int64_t>(fx0);
      const auto y0 = static_cast<std::int64_t>(fy0);
      if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h) continue;  // all four neighbours white
      const float fx = sx - fx0;
      const float fy = sy - fy0;
      const std::uint8_t* p00 = at(x0, y0);
      const std::uint8_t* p10 = at(x0 + 1, y0);
      const std::uint8_t* p01 = at(x0, y0 + 1);
      const std::uint8_t* p11 = at(x0 + 1, y0 + 1);
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t s = Ch == 1 ? 0 : c;
        const float v00 = p00 == white ? 255.0f : p00[s];
        const float v10 = p10 == white ? 255.0f : p10[s];
        const float v01 = p01 == white ? 255.0f : p01[s];
        const float v11 = p11 == white ? 255.0f : p11[s];
        const float top = v00 + (v10 - v00) * fx;
        const float bottom = v01 + (v11 - v01) * fx;
        const float v = std::clamp(top + (bottom - top) * fy, 0.0f, 255.0f);
        dst[c] = static_cast<std::uint8_t>(v + 0.5f);
      }
    }
  }
}

std::optional<image::Image> rotate_onto_white(const image::ImageView& in, float degrees) {
  const float r = degrees * kRadiansPerDegree;
  const float sn = std::sin(r);
  const float cs = std::cos(r);
  const auto w = static_cast<float>(in.width);
  const auto h = static_cast<float>(in.height);
  const auto wn = sat_cast<std::uint32_t>(std::ceil(std::fabs(sn) * h + std::fabs(cs) * w));
  const auto hn = sat_cast<std::uint32_t>(std::ceil(std::fabs(cs) * h + std::fabs(sn) * w));
  // Over the memory cap the page is simply used as it is.
  auto out = fill_image(wn, hn, kWhite, kWhite, kWhite);
  if (!out || out->empty()) return std::nullopt;
  constexpr std::uint32_t kBandRows = 32;
  tbb::parallel_for(std::uint32_t{0}, (hn + kBandRows - 1) / kBandRows, [&](std::uint32_t band) {
    const std::uint32_t y0 = band * kBandRows;
    const std::uint32_t y1 = std::min(hn, y0 + kBandRows);
    switch (in.format) {
      case image::PixelFormat::Grey8: rotate_rows<1>(in, *out, sn, cs, y0, y1); break;
      case image::PixelFormat::Rgb8: rotate_rows<3>(in, *out, sn, cs, y0, y1); break;
      case image::PixelFormat::Rgba8: rotate_rows<4>(in, *out, sn, cs, y0, y1); break;
    }
  });
  return std::move(*out);
}

}  // namespace

image::ImageSize deskew_work_size(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  const float k = std::min(kWorkSide / std::max(w, h), 1.0f);
  const auto box_w = sat_cast<std::uint32_t>(w * k);
  const auto box_h = sat_cast<std::uint32_t>(h * k);
  const float fit = std::min(static_cast<float>(box_w) / w, static_cast<float>(box_h) / h);
  return {std::max<std::uint32_t>(1, round_sat<std::uint32_t>(w * fit)),
          std::max<std::uint32_t>(1, round_sat<std::uint32_t>(h * fit))};
}

DeskewSearch deskew_search(std::span<const DarkPoint> points) {
  const Best coarse = search(points, kCoarseFrom, kCoarseTo, kCoarseStep);
  const Best fine = search(points, coarse.angle - kFineHalfSpan,
                           coarse.angle + kFineHalfSpan + kFineSlack, kFineStep);
  return {fine.angle, fine.score, deskew_angle_score(points, 0.0f)};
}

double deskew_angle_score(std::span<const DarkPoint> points, float degrees) {
  if (points.empty()) return 0.0;
  const float r = degrees * kRadiansPerDegree;
  const float sn = std::sin(r);
  const float cs = std::cos(r);
  std::vector<std::int32_t> rows(points.size());
  std::int32_t lo = INT32_MAX;
  std::int32_t hi = INT32_MIN;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const DarkPoint& p = points[i];
    rows[i] = round_sat<std::int32_t>(p.y * cs - p.x * sn);
    lo = std::min(lo, rows[i]);
    hi = std::max(hi, rows[i]);
  }
  double score = 0.0;
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
  if (span <= 4 * points.size() + 4096) {
    // Points of a work copy lie within its diagonal: a dense count is cheapest.
    std::vector<std::uint32_t> counts(span, 0);
    for (const std::int32_t row : rows) ++counts[static_cast<std::size_t>(static_cast<std::int64_t>(row) - lo)];
    for (const std::uint32_t c : counts) score += static_cast<double>(std::uint64_t{c} * c);
    return score;
  }
  std::sort(rows.begin(), rows.end());
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j < rows.size() && rows[j] == rows[i]) ++j;
    const std::uint64_t c = j - i;
    score += static_cast<double>(c * c);
    i = j;
  }
  return score;
}

std::vector<DarkPoint> deskew_points(const image::ImageView& picture) {
  if (picture.empty()) return {};
  const auto grey = work_copy(picture);
  if (!grey) return {};
  return dark_points(*grey);
}

std::optional<Straightened> straighten_image(const image::ImageView& picture) {
  const std::vector<DarkPoint> points = deskew_points(picture);
  if (points.size() < kLeastDarkPoints) return std::nullopt;
  const DeskewSearch found = deskew_search(points);
  if (std::fabs(found.angle) < kLeastTilt || !(found.score > kLeastGain * found.level)) return std::nullopt;
  auto turned = rotate_onto_white(picture, found.angle);
  if (!turned) return std::nullopt;
  const image::ImageSize to{turned->width(), turned->height()};
  return Straightened{std::move(*turned), {found.angle, {picture.width, picture.height}, to}};
}

std::optional<image::Image> deskew_image(const image::ImageView& picture) {
  auto straight = straighten_image(picture);
  if (!straight) return std::nullopt;
  return std::move(straight->picture);
}

std::vector<OcrLine> lines_before_turn(std::vector<OcrLine> lines, const Straightening& turn) {
  const float r = turn.angle * kRadiansPerDegree;
  const float sn = std::sin(r);
  const float cs = std::cos(r);
  const auto wn = static_cast<float>(turn.to.width);
  const auto hn = static_cast<float>(turn.to.height);
  const auto w = static_cast<float>(std::max<std::uint32_t>(turn.from.width, 1));
  const auto h = static_cast<float>(std::max<std::uint32_t>(turn.from.height, 1));
  for (OcrLine& l : lines) {
    float left = w, top = h, right = 0.0f, bottom = 0.0f;
    for (const float fx : {l.x1, l.x2}) {
      for (const float fy : {l.y1, l.y2}) {
        // The sampling of rotate_rows: a pixel of the level picture shows this point of the input.
        const float dx = fx * wn - wn / 2.0f;
        const float dy = fy * hn - hn / 2.0f;
        const float sx = cs * dx - sn * dy + w / 2.0f;
        const float sy = sn * dx + cs * dy + h / 2.0f;
        left = std::min(left, sx);
        right = std::max(right, sx);
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
      }
    }
    l.x1 = std::clamp(left / w, 0.0f, 1.0f);
    l.y1 = std::clamp(top / h, 0.0f, 1.0f);
    l.x2 = std::clamp(right / w, 0.0f, 1.0f);
    l.y2 = std::clamp(bottom / h, 0.0f, 1.0f);
  }
  return lines;
}

}  // namespace velmora::engine
