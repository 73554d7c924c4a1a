// deskew_image: projection-profile tilt search and the bilinear rotation onto white.
//
// The search runs on a grey work copy of at most 800 pixels on the long side (converted to grey
// first, then resized with the triangle filter) and touches only its dark points (the sheet's ink,
// see dark_points): 41 coarse angles 0.5 degrees apart, then 11 fine ones 0.1 apart around the
// best, each one pass over the points.
// The full picture is read once, for the rotation, straight from its own pixel format (grey counts
// as three equal channels, alpha is dropped), row bands on the data-parallel pool.
#include "engine/deskew.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <tbb/parallel_for.h>

#include "engine/fill_image.hpp"
#include "engine/flatten_steps.hpp"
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
// A detected box counts towards the lines' tilt when it is at least 4 times as long as it is high;
// at least 5 such lines make a tilt.
constexpr float kLineLength = 4.0f;
constexpr std::size_t kLeastTiltLines = 5;
constexpr double kLeastGain = 1.02;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr std::uint8_t kWhite = 255;
// The neighbourhood a pixel's darkness is measured against: a square of half side 1/50 of the work
// copy's long side (16 pixels at 800), a few printed lines high.
constexpr std::uint32_t kWindowsPerSide = 50;
constexpr std::uint32_t kLeastWindow = 2;
// A surround is told from the sheet when it covers at least 5 % of the picture and its mean is at
// least 50 grey levels below the sheet's; a sheet smaller than 5 % after its edge is cut off is none.
constexpr double kLeastSurroundShare = 0.05;
constexpr double kLeastSurroundGap = 50.0;
constexpr double kLeastSheetShare = 0.05;

// The grey work copy: converted first, so only one channel is resampled.
std::optional<image::Image> work_copy(const image::ImageView& picture) {
  const image::ImageSize size = deskew_work_size(picture.width, picture.height);
  image::Image grey = image::convert_image(picture, image::PixelFormat::Grey8);
  if (size.width == picture.width && size.height == picture.height) return grey;
  auto resized = image::resize_image(grey.view(), size.width, size.height, image::Filter::Triangle);
  if (!resized) return std::nullopt;
  return std::move(*resized);
}

// The grey work copy's sums over every rectangle from the origin, one row and column of zeros first.
struct Integral {
  std::uint32_t w = 0;
  std::vector<std::uint64_t> sums;

  // The sum over columns x0..x1 - 1 and rows y0..y1 - 1.
  std::uint64_t over(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    const std::size_t stride = std::size_t{w} + 1;
    return sums[y1 * stride + x1] - sums[y0 * stride + x1] - sums[y1 * stride + x0] + sums[y0 * stride + x0];
  }
};

template <typename Value>
Integral integral_of(std::uint32_t w, std::uint32_t h, Value value) {
  Integral in{w, std::vector<std::uint64_t>((std::size_t{w} + 1) * (std::size_t{h} + 1), 0)};
  const std::size_t stride = std::size_t{w} + 1;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint64_t row = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      row += value(x, y);
      in.sums[(y + 1) * stride + x + 1] = in.sums[y * stride + x + 1] + row;
    }
  }
  return in;
}

// Each pixel's mean over the square of half side `r` around it, cut by the picture's edges.
std::vector<std::uint8_t> local_means(const Integral& in, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
  std::vector<std::uint8_t> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t y0 = y > r ? y - r : 0;
    const std::uint32_t y1 = std::min(h, y + r + 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = x > r ? x - r : 0;
      const std::uint32_t x1 = std::min(w, x + r + 1);
      const std::uint64_t n = std::uint64_t{x1 - x0} * (y1 - y0);
      out[std::size_t{y} * w + x] = static_cast<std::uint8_t>(in.over(x0, y0, x1, y1) / n);
    }
  }
  return out;
}

// Where the sheet lies on the work copy, 1 on it: a photographed sheet is the largest lit part of
// the picture, its surround (a table, a hand, a wooden desk) clearly darker. Pixels within `r` of
// the sheet's edge are left out, so the surround's own lines never count. Nothing when the picture
// shows no clearly darker surround: the whole picture is the sheet.
std::optional<std::vector<std::uint8_t>> sheet_mask(const std::vector<std::uint8_t>& means, std::uint32_t w,
                                                    std::uint32_t h, std::uint32_t r) {
  const image::ImageView view{means.data(), w, h, w, image::PixelFormat::Grey8};
  const std::uint8_t t = detail::otsu_threshold(view);
  std::uint64_t lit = 0, lit_sum = 0, dark_sum = 0;
  for (const std::uint8_t v : means) {
    if (v > t) {
      ++lit;
      lit_sum += v;
    } else {
      dark_sum += v;
    }
  }
  const std::uint64_t dark = means.size() - lit;
  if (lit == 0 || dark < kLeastSurroundShare * static_cast<double>(means.size())) return std::nullopt;
  const double gap = static_cast<double>(lit_sum) / static_cast<double>(lit) -
                     static_cast<double>(dark_sum) / static_cast<double>(dark);
  if (gap < kLeastSurroundGap) return std::nullopt;
  std::vector<std::uint8_t> mask(means.size());
  for (std::size_t i = 0; i < means.size(); ++i) mask[i] = means[i] > t ? 1 : 0;
  const detail::Components parts = detail::label_components(mask, w, h);
  std::vector<std::uint8_t> sheet(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) sheet[i] = parts.largest != 0 && parts.labels[i] == parts.largest ? 1 : 0;
  // Kept only where the whole square around the pixel is sheet.
  const Integral in = integral_of(w, h, [&](std::uint32_t x, std::uint32_t y) { return sheet[std::size_t{y} * w + x]; });
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool inside = x >= r && y >= r && x + r < w && y + r < h &&
                          in.over(x - r, y - r, x + r + 1, y + r + 1) == std::uint64_t{2 * r + 1} * (2 * r + 1);
      sheet[std::size_t{y} * w + x] = inside ? 1 : 0;
    }
  }
  if (std::count(sheet.begin(), sheet.end(), 1) < kLeastSheetShare * static_cast<double>(sheet.size())) {
    return std::nullopt;
  }
  return sheet;
}

// The ink of the sheet: pixels darker than their neighbourhood's mean by 40 (never lighter than
// 30), so a shadow across the sheet is not taken for ink, and only on the sheet when it lies on a
// darker surround.
std::vector<DarkPoint> dark_points(const image::Image& grey) {
  const std::uint32_t w = grey.width();
  const std::uint32_t h = grey.height();
  const std::uint32_t r = std::max(kLeastWindow, std::max(w, h) / kWindowsPerSide);
  const Integral in = integral_of(w, h, [&](std::uint32_t x, std::uint32_t y) { return grey.row(y)[x]; });
  const std::vector<std::uint8_t> means = local_means(in, w, h, r);
  const auto sheet = sheet_mask(means, w, h, r);
  const float half_w = static_cast<float>(w) / 2.0f;
  const float half_h = static_cast<float>(h) / 2.0f;
  std::vector<DarkPoint> points;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = grey.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      if (sheet && (*sheet)[i] == 0) continue;
      const double thr = std::max(static_cast<double>(means[i]) - kThresholdBelowMean, kLeastThreshold);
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
  return turn_image(picture, found.angle);
}

std::optional<Straightened> turn_image(const image::ImageView& picture, float degrees) {
  auto turned = rotate_onto_white(picture, degrees);
  if (!turned) return std::nullopt;
  const image::ImageSize to{turned->width(), turned->height()};
  return Straightened{std::move(*turned), {degrees, {picture.width, picture.height}, to}};
}

std::optional<float> text_box_tilt(std::span<const TextBox> boxes) {
  std::vector<std::pair<float, float>> slopes;  // degrees, length
  for (const TextBox& b : boxes) {
    const float dx = b.corners[1].x - b.corners[0].x;
    const float dy = b.corners[1].y - b.corners[0].y;
    const float length = std::hypot(dx, dy);
    const float height = std::hypot(b.corners[3].x - b.corners[0].x, b.corners[3].y - b.corners[0].y);
    if (!(length >= kLineLength * height) || !(height > 0.0f)) continue;
    slopes.emplace_back(std::atan2(dy, dx) / kRadiansPerDegree, length);
  }
  if (slopes.size() < kLeastTiltLines) return std::nullopt;
  std::sort(slopes.begin(), slopes.end());
  float total = 0.0f;
  for (const auto& s : slopes) total += s.second;
  float run = 0.0f;
  for (const auto& [degrees, length] : slopes) {
    run += length;
    if (run >= total / 2.0f) return degrees;
  }
  return slopes.back().first;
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
