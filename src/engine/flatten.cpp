// flatten_document: the sheet is the largest bright component of a blurred, Otsu-thresholded grey
// work copy; its four extreme pixels are the corners. The shape must pass a size, margin,
// convexity, fill and contrast test before the full picture is warped through the homography from
// the output rectangle to a rectangle cut just inside the sheet's own edges.
//
// The work copy is the picture resized with the triangle filter so that its long side is 640
// (smaller pictures are enlarged; each side at least 8), converted to grey with the weights
// 0.2126, 0.7152, 0.0722 and blurred with an 11-tap Gaussian of sigma 2 (edges repeated). The warp
// samples the picture bilinearly at the centre of each output pixel.
#include "engine/flatten.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/flatten_steps.hpp"
#include "util/numeric.hpp"
#include "util/simd.hpp"

#if VELMORA_X86_SIMD
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace velmora::engine {
namespace {

using image::Image;
using image::ImageView;
using image::PixelFormat;

constexpr std::uint32_t kMinInputSide = 64;
constexpr float kWorkLongSide = 640.0f;
constexpr std::uint32_t kMinWorkSide = 8;
constexpr std::uint32_t kBlurTaps = 11;
constexpr float kBlurSigma = 2.0f;
constexpr std::uint8_t kOtsuStart = 128;
constexpr double kMinAreaShare = 0.08;
constexpr double kMaxAreaShare = 0.9;
constexpr float kEdgeMargin = 0.012f;
constexpr float kMinTurn = 0.000001f;
constexpr double kMinFill = 0.88;
// Sides are looked at across their middle (kEdgeFrom from each end), at kEdgeSamples places, each
// kEdgeReach work-copy pixels to either side; a paper edge falls within kMostEdgeWidth pixels.
constexpr int kEdgeSamples = 9;
constexpr float kEdgeFrom = 0.2f;
constexpr int kEdgeReach = 14;
constexpr float kLeastEdgeStep = 25.0f;
constexpr float kEdgeBand = 0.2f;
constexpr std::size_t kLeastEdgeSamples = 3;
constexpr int kMostEdgeWidth = 7;
constexpr double kMaxFill = 1.1363636;
constexpr double kMinContrast = 35.0;
constexpr float kCornerInset = 0.012f;
constexpr float kMaxOutputSide = 2400.0f;
constexpr std::uint32_t kMinOutputSide = 16;
constexpr double kMinPivot = 1e-12;

struct WorkCopy {
  Image grey;  // blurred, Grey8
  float scale = 1.0f;  // work copy pixels per picture pixel
};

std::optional<WorkCopy> make_work_copy(const ImageView& picture) {
  const float k = kWorkLongSide / static_cast<float>(std::max(picture.width, picture.height));
  const auto side = [k](std::uint32_t n) {
    return std::max(kMinWorkSide, sat_cast<std::uint32_t>(std::floor(static_cast<float>(n) * k)));
  };
  auto small = image::resize_image(picture, side(picture.width), side(picture.height), image::Filter::Triangle);
  if (!small) return std::nullopt;
  const Image grey = image::convert_image(small->view(), PixelFormat::Grey8);
  return WorkCopy{image::gaussian_blur(grey.view(), kBlurTaps, kBlurSigma), k};
}

// Set where the pixel and its four neighbours are all above `t`; the outermost rows and columns
// are never set, so every set pixel has all four neighbours inside the picture.
std::vector<std::uint8_t> bright_mask(const Image& grey, std::uint8_t t) {
  const std::uint32_t w = grey.width(), h = grey.height();
  std::vector<std::uint8_t> mask(std::size_t{w} * h, 0);
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    const std::uint8_t* up = grey.row(y - 1);
    const std::uint8_t* mid = grey.row(y);
    const std::uint8_t* down = grey.row(y + 1);
    std::uint8_t* out = mask.data() + std::size_t{y} * w;
    for (std::uint32_t x = 1; x + 1 < w; ++x) {
      out[x] = mid[x] > t && mid[x - 1] > t && mid[x + 1] > t && up[x] > t && down[x] > t;
    }
  }
  return mask;
}

struct PaperScan {
  Quad corners;
  std::vector<std::uint8_t> filled;  // 1 from each row's leftmost to its rightmost paper pixel
  std::uint64_t area = 0;            // pixels of the filled mask
  double sum_in = 0.0;               // their grey values added up
};

// Corners are the extreme pixels of x + y and x - y; within one row only the leftmost and the
// rightmost paper pixel can be extreme, and the strict comparisons keep the first in scan order.
PaperScan scan_paper(const detail::Components& comp, const Image& grey) {
  const std::uint32_t w = grey.width(), h = grey.height();
  PaperScan s;
  s.filled.assign(comp.labels.size(), 0);
  bool any = false;
  float min_sum = 0, max_diff = 0, max_sum = 0, min_diff = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* row = comp.labels.data() + std::size_t{y} * w;
    std::uint32_t lo = w, hi = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (row[x] != comp.largest) continue;
      lo = std::min(lo, x);
      hi = x;
    }
    if (lo == w) continue;
    const float fy = static_cast<float>(y), left = static_cast<float>(lo), right = static_cast<float>(hi);
    if (!any || left + fy < min_sum) {
      min_sum = left + fy;
      s.corners[0] = {left, fy};
    }
    if (!any || right - fy > max_diff) {
      max_diff = right - fy;
      s.corners[1] = {right, fy};
    }
    if (!any || right + fy > max_sum) {
      max_sum = right + fy;
      s.corners[2] = {right, fy};
    }
    if (!any || left - fy < min_diff) {
      min_diff = left - fy;
      s.corners[3] = {left, fy};
    }
    any = true;
    const std::uint8_t* g = grey.row(y);
    std::fill_n(s.filled.data() + std::size_t{y} * w + lo, hi - lo + 1, std::uint8_t{1});
    s.area += hi - lo + 1;
    for (std::uint32_t x = lo; x <= hi; ++x) s.sum_in += g[x];
  }
  return s;
}

bool corners_clear_of_edges(const Quad& q, std::uint32_t w, std::uint32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float mx = kEdgeMargin * fw, my = kEdgeMargin * fh;
  return std::all_of(q.begin(), q.end(), [&](const QuadPoint& p) {
    return mx < p.x && p.x < fw - 1.0f - mx && my < p.y && p.y < fh - 1.0f - my;
  });
}

bool is_convex(const Quad& q) {
  int positive = 0, negative = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const QuadPoint& p = q[k];
    const QuadPoint& r1 = q[(k + 1) % 4];
    const QuadPoint& r2 = q[(k + 2) % 4];
    const float turn = (r2.y - r1.y) * (r1.x - p.x) - (r1.y - p.y) * (r2.x - r1.x);
    if (std::fabs(turn) < kMinTurn) return false;
    (turn > 0 ? positive : negative) += 1;
  }
  return positive == 4 || negative == 4;
}

float quad_area(const Quad& q) {
  float twice = 0.0f;
  for (std::size_t k = 0; k < 4; ++k) {
    const QuadPoint& a = q[k];
    const QuadPoint& b = q[(k + 1) % 4];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::max(std::fabs(twice) / 2.0f, 1.0f);
}

float distance(QuadPoint a, QuadPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether every side of the quad is the sheet's own edge: across a sheet's edge the work copy goes
// from paper to surround within a few pixels (its blur and the lens's), while a shadow's edge fades
// over many. The lit part of a sheet with a shadow across it is bounded by such a soft edge, and
// flattening it would shear the page along the shadow. Each side is looked at across its middle
// part; a place with no clear step (the surround as light as the paper there) says nothing.
bool sides_are_sheet_edges(const Image& grey, const Quad& q) {
  const float cx = (q[0].x + q[1].x + q[2].x + q[3].x) / 4.0f;
  const float cy = (q[0].y + q[1].y + q[2].y + q[3].y) / 4.0f;
  const auto value = [&](float x, float y) {
    const auto xi = static_cast<std::int64_t>(std::lround(x)), yi = static_cast<std::int64_t>(std::lround(y));
    if (xi < 0 || yi < 0 || xi >= grey.width() || yi >= grey.height()) return -1.0f;
    return static_cast<float>(grey.row(static_cast<std::uint32_t>(yi))[xi]);
  };
  for (std::size_t k = 0; k < 4; ++k) {
    const QuadPoint a = q[k], b = q[(k + 1) % 4];
    const float len = std::max(distance(a, b), 1.0f);
    float nx = (b.y - a.y) / len, ny = -(b.x - a.x) / len;
    const float mx = (a.x + b.x) / 2.0f, my = (a.y + b.y) / 2.0f;
    if (nx * (mx - cx) + ny * (my - cy) < 0.0f) nx = -nx, ny = -ny;  // pointing out of the sheet
    std::vector<int> widths;
    for (int i = 0; i < kEdgeSamples; ++i) {
      const float t = kEdgeFrom + (1.0f - 2.0f * kEdgeFrom) * static_cast<float>(i) / (kEdgeSamples - 1);
      const float px = a.x + (b.x - a.x) * t, py = a.y + (b.y - a.y) * t;
      std::array<float, 2 * kEdgeReach + 1> profile{};
      bool inside_picture = true;
      for (int d = -kEdgeReach; d <= kEdgeReach; ++d) {
        const float v = value(px + nx * static_cast<float>(d), py + ny * static_cast<float>(d));
        inside_picture = inside_picture && v >= 0.0f;
        profile[static_cast<std::size_t>(d + kEdgeReach)] = v;
      }
      if (!inside_picture) continue;
      const float paper = *std::max_element(profile.begin(), profile.begin() + kEdgeReach / 2);
      const float surround = *std::min_element(profile.end() - kEdgeReach / 2, profile.end());
      const float step = paper - surround;
      if (step < kLeastEdgeStep) continue;
      // How many pixels lie between a fifth and four fifths of the way down the step.
      widths.push_back(static_cast<int>(std::count_if(profile.begin(), profile.end(), [&](float v) {
        return v < paper - kEdgeBand * step && v > surround + kEdgeBand * step;
      })));
    }
    if (widths.size() < kLeastEdgeSamples) continue;
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    if (widths[widths.size() / 2] > kMostEdgeWidth) return false;
  }
  return true;
}

#if VELMORA_X86_SIMD
// RGB pixels as four float lanes (SSE2, part of every x86-64 processor); the fourth lane holds
// whatever byte follows and is never used.
inline __m128 widen(__m128i bytes) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// The pixel at `p` and its right neighbour, from one 8-byte load: the caller makes sure that
// 8 bytes from `p` lie inside the picture.
inline void load_rgb_pair(const std::uint8_t* p, __m128& left, __m128& right) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
  right = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(words, 6), zero));
}

// One pixel, reading no byte at or past `end`.
inline __m128 load_rgb(const std::uint8_t* p, const std::uint8_t* end) {
  std::uint32_t word = 0;
  if (end - p >= 4) {
    std::memcpy(&word, p, 4);
  } else {
    word = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  }
  return widen(_mm_cvtsi32_si128(static_cast<int>(word)));
}

// Bilinear sampling at the centre of each output pixel; `rgb` is Rgb8. The output is walked in
// tiles so that the source pixels one tile reads stay in cache even when the page is tilted. Each
// tile row first maps its pixel centres to source positions, two at a time, then interpolates all
// three channels at once.
Image warp(const ImageView& rgb, const std::array<double, 8>& m, std::uint32_t out_w, std::uint32_t out_h) {
  constexpr std::uint32_t kTileWidth = 128;
  constexpr std::uint32_t kTileHeight = 16;
  Image out = *Image::create(out_w, out_h, PixelFormat::Rgb8);  // at most 2400 x 2400: within the cap
  const auto [a, b, c, d, e, f, g, h] = m;
  const __m128d max_x = _mm_set1_pd(rgb.width - 1.0), max_y = _mm_set1_pd(rgb.height - 1.0);
  const __m128d zero = _mm_setzero_pd(), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const std::int32_t last_x = static_cast<std::int32_t>(rgb.width) - 1;
  const std::int32_t last_y = static_cast<std::int32_t>(rgb.height) - 1;
  const std::uint8_t* end = rgb.row(rgb.height - 1) + std::size_t{rgb.width} * 3;
  // Per tile row: the whole and fractional parts of each source position.
  alignas(16) std::array<std::int32_t, kTileWidth + 2> xs{}, ys{};
  alignas(16) std::array<float, kTileWidth + 2> fxs{}, fys{};
  for (std::uint32_t y_begin = 0; y_begin < out_h; y_begin += kTileHeight) {
    const std::uint32_t y_end = std::min(out_h, y_begin + kTileHeight);
    for (std::uint32_t x_begin = 0; x_begin < out_w; x_begin += kTileWidth) {
      const std::uint32_t count = std::min(out_w - x_begin, kTileWidth);
      for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const double v = y + 0.5;
        const __m128d row_x = _mm_set1_pd(b * v + c), row_y = _mm_set1_pd(e * v + f), row_d = _mm_set1_pd(h * v + 1.0);
        __m128d u = _mm_set_pd(x_begin + 1.5, x_begin + 0.5);
        for (std::uint32_t i = 0; i < count; i += 2, u = _mm_add_pd(u, two)) {
          const __m128d inv = _mm_div_pd(one, _mm_add_pd(_mm_mul_pd(_mm_set1_pd(g), u), row_d));
          __m128d sx = _mm_sub_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(a), u), row_x), inv), half);
          __m128d sy = _mm_sub_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(d), u), row_y), inv), half);
          // max(0, NaN) gives 0 with this operand order, so a zero denominator lands on 0.
          sx = _mm_min_pd(_mm_max_pd(sx, zero), max_x);
          sy = _mm_min_pd(_mm_max_pd(sy, zero), max_y);
          const __m128i x0 = _mm_cvttpd_epi32(sx), y0 = _mm_cvttpd_epi32(sy);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(xs.data() + i), x0);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(ys.data() + i), y0);
          _mm_storel_pi(reinterpret_cast<__m64*>(fxs.data() + i), _mm_cvtpd_ps(_mm_sub_pd(sx, _mm_cvtepi32_pd(x0))));
          _mm_storel_pi(reinterpret_cast<__m64*>(fys.data() + i), _mm_cvtpd_ps(_mm_sub_pd(sy, _mm_cvtepi32_pd(y0))));
        }
        std::uint8_t* dst = out.row(y) + std::size_t{x_begin} * 3;
        for (std::uint32_t i = 0; i < count; ++i, dst += 3) {
          const std::int32_t x0 = xs[i], y0 = ys[i];
          const std::uint8_t* p00 = rgb.data + static_cast<std::size_t>(y0) * rgb.stride + static_cast<std::size_t>(x0) * 3;
          __m128 q00, q10, q01, q11;
          if (x0 < last_x && y0 + 1 < last_y) [[likely]] {
            // Both rows are followed by another row, so the 8-byte loads stay inside the picture.
            load_rgb_pair(p00, q00, q10);
            load_rgb_pair(p00 + rgb.stride, q01, q11);
            // The next output row reads the source row below the bottom one: asking for it now
            // hides most of the wait for memory.
            if (i % 4 == 0) _mm_prefetch(reinterpret_cast<const char*>(p00 + 2 * rgb.stride), _MM_HINT_T0);
          } else {
            // On the last column the right neighbour is the pixel itself; on the last row, the
            // row below is.
            const std::size_t step_x = x0 < last_x ? 3 : 0;
            const std::size_t step_y = y0 < last_y ? rgb.stride : 0;
            q00 = load_rgb(p00, end);
            q10 = load_rgb(p00 + step_x, end);
            q01 = load_rgb(p00 + step_y, end);
            q11 = load_rgb(p00 + step_y + step_x, end);
          }
          // The four weights (1-fx)(1-fy), fx(1-fy), (1-fx)fy and fx fy, summed as a tree so that
          // the chain from the loads to the store stays short.
          const float fx = fxs[i], fy = fys[i];
          const float w11 = fx * fy, w10 = fx - w11, w01 = fy - w11, w00 = 1.0f - fx - w01;
          const __m128 upper = _mm_add_ps(_mm_mul_ps(q00, _mm_set1_ps(w00)), _mm_mul_ps(q10, _mm_set1_ps(w10)));
          const __m128 lower = _mm_add_ps(_mm_mul_ps(q01, _mm_set1_ps(w01)), _mm_mul_ps(q11, _mm_set1_ps(w11)));
          const __m128 value = _mm_add_ps(_mm_add_ps(upper, lower), _mm_set1_ps(0.5f));
          // Truncation after adding one half rounds (the values are never negative); the packs
          // saturate at 255.
          const __m128i whole = _mm_cvttps_epi32(value);
          const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
          const auto rgbx = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
          // The fourth byte lands on the next pixel of this row, written after this one; the last
          // pixel of a tile row writes three (its neighbour may be done already).
          if (i + 1 < count) [[likely]] {
            std::memcpy(dst, &rgbx, 4);
          } else {
            std::memcpy(dst, &rgbx, 3);
          }
        }
      }
    }
  }
  return out;
}
#else
// The same sampling in plain code for other processors, one pixel at a time in the same order of
// operations (positions in double precision, the blend in single), so the pixels match.
Image warp(const ImageView& rgb, const std::array<double, 8>& m, std::uint32_t out_w, std::uint32_t out_h) {
  Image out = *Image::create(out_w, out_h, PixelFormat::Rgb8);  // at most 2400 x 2400: within the cap
  const auto [a, b, c, d, e, f, g, h] = m;
  const std::int32_t last_x = static_cast<std::int32_t>(rgb.width) - 1;
  const std::int32_t last_y = static_cast<std::int32_t>(rgb.height) - 1;
  // NaN goes to 0 like the SSE max, so a zero denominator lands on 0.
  const auto clamp = [](double s, std::int32_t last) {
    s = s > 0.0 ? s : 0.0;
    return s < last ? s : double(last);
  };
  for (std::uint32_t y = 0; y < out_h; ++y) {
    const double v = y + 0.5;
    const double row_x = b * v + c, row_y = e * v + f, row_d = h * v + 1.0;
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < out_w; ++x, dst += 3) {
      const double u = x + 0.5;
      const double inv = 1.0 / (g * u + row_d);
      const double sx = clamp((a * u + row_x) * inv - 0.5, last_x);
      const double sy = clamp((d * u + row_y) * inv - 0.5, last_y);
      const auto x0 = static_cast<std::int32_t>(sx), y0 = static_cast<std::int32_t>(sy);
      const float fx = static_cast<float>(sx - x0), fy = static_cast<float>(sy - y0);
      const float w11 = fx * fy, w10 = fx - w11, w01 = fy - w11, w00 = 1.0f - fx - w01;
      const std::uint8_t* p00 = rgb.data + static_cast<std::size_t>(y0) * rgb.stride + static_cast<std::size_t>(x0) * 3;
      const std::size_t step_x = x0 < last_x ? 3 : 0;
      const std::size_t step_y = y0 < last_y ? rgb.stride : 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const float upper = p00[k] * w00 + p00[step_x + k] * w10;
        const float lower = p00[step_y + k] * w01 + p00[step_y + step_x + k] * w11;
        dst[k] = static_cast<std::uint8_t>(std::min(upper + lower + 0.5f, 255.0f));
      }
    }
  }
  return out;
}
#endif

}  // namespace

namespace detail {

std::uint8_t otsu_threshold(const ImageView& grey) {
  std::array<std::uint64_t, 256> hist{};
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    const std::uint8_t* row = grey.row(y);
    for (std::uint32_t x = 0; x < grey.width; ++x) ++hist[row[x]];
  }
  double total = 0.0, sum_all = 0.0;
  for (std::size_t v = 0; v < hist.size(); ++v) {
    total += static_cast<double>(hist[v]);
    sum_all += static_cast<double>(v) * static_cast<double>(hist[v]);
  }
  std::uint8_t t = kOtsuStart;
  double wb = 0.0, sum_b = 0.0, best = 0.0;
  for (std::size_t v = 0; v < hist.size(); ++v) {
    wb += static_cast<double>(hist[v]);
    sum_b += static_cast<double>(v) * static_cast<double>(hist[v]);
    const double wf = total - wb;
    if (wb == 0.0 || wf == 0.0) continue;
    const double mean_b = sum_b / wb, mean_f = (sum_all - sum_b) / wf;
    const double between = wb * wf * (mean_b - mean_f) * (mean_b - mean_f);
    if (between > best) {
      best = between;
      t = static_cast<std::uint8_t>(v);
    }
  }
  return t;
}

// Row-major order, each component grown from an explicit stack.
Components label_components(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h) {
  Components c;
  c.labels.assign(mask.size(), 0);
  std::vector<std::size_t> stack;
  std::uint32_t next = 0;
  std::uint64_t best = 0;
  for (std::size_t start = 0; start < mask.size(); ++start) {
    if (!mask[start] || c.labels[start] != 0) continue;
    const std::uint32_t label = ++next;
    std::uint64_t count = 0;
    c.labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      ++count;
      const std::size_t x = i % w, y = i / w;
      const auto visit = [&](std::size_t j) {
        if (mask[j] && c.labels[j] == 0) {
          c.labels[j] = label;
          stack.push_back(j);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < w) visit(i + 1);
      if (y > 0) visit(i - w);
      if (y + 1 < h) visit(i + w);
    }
    if (count > best) {
      best = count;
      c.largest = label;
    }
  }
  return c;
}

// Gauss-Jordan elimination on the 8 x 9 system, pivoting on the largest magnitude in the column
// (the later row on equal magnitudes).
std::optional<std::array<double, 8>> solve_homography(const Quad& from, const Quad& to) {
  std::array<std::array<double, 9>, 8> m{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double u = from[k].x, v = from[k].y, x = to[k].x, y = to[k].y;
    m[2 * k] = {u, v, 1.0, 0.0, 0.0, 0.0, -u * x, -v * x, x};
    m[2 * k + 1] = {0.0, 0.0, 0.0, u, v, 1.0, -u * y, -v * y, y};
  }
  for (std::size_t col = 0; col < 8; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < 8; ++r) {
      if (std::fabs(m[r][col]) >= std::fabs(m[pivot][col])) pivot = r;
    }
    if (!(std::fabs(m[pivot][col]) >= kMinPivot)) return std::nullopt;
    std::swap(m[pivot], m[col]);
    const double p = m[col][col];
    for (double& cell : m[col]) cell /= p;
    for (std::size_t r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double factor = m[r][col];
      if (factor == 0.0) continue;
      for (std::size_t j = col; j < 9; ++j) m[r][j] -= factor * m[col][j];
    }
  }
  std::array<double, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = m[i][8];
  return out;
}

std::optional<Image> warp_quad(const ImageView& picture, const Quad& corners, std::uint32_t width,
                               std::uint32_t height) {
  if (picture.empty() || width == 0 || height == 0 || width > kMaxOutputSide || height > kMaxOutputSide) {
    return std::nullopt;
  }
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  const Quad rect = {QuadPoint{0.0f, 0.0f}, QuadPoint{fw, 0.0f}, QuadPoint{fw, fh}, QuadPoint{0.0f, fh}};
  const auto homography = solve_homography(rect, corners);
  if (!homography) return std::nullopt;
  if (picture.format == PixelFormat::Rgb8) return warp(picture, *homography, width, height);
  const Image rgb = image::convert_image(picture, PixelFormat::Rgb8);
  return warp(rgb.view(), *homography, width, height);
}

}  // namespace detail

GreySum grey_sum_outside_mask(const ImageView& grey, std::span<const std::uint8_t> filled) {
  GreySum s;
  if (filled.size() < std::size_t{grey.width} * grey.height) return s;
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    const std::uint8_t* g = grey.row(y);
    const std::uint8_t* m = filled.data() + std::size_t{y} * grey.width;
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      if (m[x] != 0) continue;
      ++s.count;
      s.sum += g[x];
    }
  }
  return s;
}

std::optional<Quad> inset_quad(const Quad& corners, float share_x, float share_y) {
  const Quad unit = {QuadPoint{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  const auto m = detail::solve_homography(unit, corners);
  if (!m) return std::nullopt;
  const auto [a, b, c, d, e, f, g, h] = *m;
  const double left = share_x, right = 1.0 - share_x, top = share_y, bottom = 1.0 - share_y;
  const std::array<std::array<double, 2>, 4> inner = {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
  Quad out;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto [u, v] = inner[k];
    const double w = g * u + h * v + 1.0;
    out[k] = {static_cast<float>((a * u + b * v + c) / w), static_cast<float>((d * u + e * v + f) / w)};
  }
  return out;
}

std::optional<Image> flatten_document(const ImageView& picture) {
  if (picture.width < kMinInputSide || picture.height < kMinInputSide) return std::nullopt;
  const std::optional<WorkCopy> work = make_work_copy(picture);
  if (!work) return std::nullopt;
  const Image& grey = work->grey;
  const std::uint32_t w = grey.width(), h = grey.height();

  const std::vector<std::uint8_t> mask = bright_mask(grey, detail::otsu_threshold(grey.view()));
  const detail::Components comp = detail::label_components(mask, w, h);
  if (comp.largest == 0) return std::nullopt;
  const PaperScan paper = scan_paper(comp, grey);

  const double pixels = static_cast<double>(w) * h;
  const double share = static_cast<double>(paper.area) / pixels;
  if (share < kMinAreaShare || share > kMaxAreaShare) return std::nullopt;
  if (!corners_clear_of_edges(paper.corners, w, h)) return std::nullopt;
  if (!is_convex(paper.corners) || !sides_are_sheet_edges(grey, paper.corners)) return std::nullopt;
  const double fill = static_cast<double>(paper.area) / quad_area(paper.corners);
  if (fill < kMinFill || fill > kMaxFill) return std::nullopt;
  const GreySum outside = grey_sum_outside_mask(grey.view(), paper.filled);
  if (outside.count == 0 || paper.area == 0) return std::nullopt;
  const double contrast = paper.sum_in / static_cast<double>(paper.area) - outside.sum / static_cast<double>(outside.count);
  if (!(contrast >= kMinContrast)) return std::nullopt;

  const float scale = 1.0f / work->scale;
  const float max_x = static_cast<float>(picture.width) - 1.0f, max_y = static_cast<float>(picture.height) - 1.0f;
  Quad found;
  for (std::size_t k = 0; k < 4; ++k) {
    found[k] = {std::clamp(paper.corners[k].x * scale, 0.0f, max_x), std::clamp(paper.corners[k].y * scale, 0.0f, max_y)};
  }
  // The corners found on the blurred work copy lie within a pixel or two of the paper's edge, either
  // way. Cut in by 1.2 % of each side and one work-copy pixel more, so that no strip of the desk
  // comes along: a dark straight frame around the page would hold deskew at 0 degrees whatever the
  // tilt of the text on the paper.
  const float across = std::max(distance(found[0], found[1]), distance(found[3], found[2]));
  const float down = std::max(distance(found[0], found[3]), distance(found[1], found[2]));
  const auto quad =
      inset_quad(found, kCornerInset + scale / std::max(across, 1.0f), kCornerInset + scale / std::max(down, 1.0f));
  if (!quad) return std::nullopt;

  const float width = std::max(distance((*quad)[0], (*quad)[1]), distance((*quad)[3], (*quad)[2]));
  const float height = std::max(distance((*quad)[0], (*quad)[3]), distance((*quad)[1], (*quad)[2]));
  const float m = std::min(kMaxOutputSide / std::max(width, height), 1.0f);
  const auto out_side = [m](float n) { return std::max(kMinOutputSide, sat_cast<std::uint32_t>(std::floor(n * m))); };
  const std::uint32_t out_w = out_side(width), out_h = out_side(height);

  return detail::warp_quad(picture, *quad, out_w, out_h);
}

}  // namespace velmora::engine
