// sharpness_score: variance of the 4-neighbour Laplacian of a grey copy at most 1000 pixels long.
//
// Shrinking a 12-megapixel photo is almost all the work, so shrinking gets its own path: a
// triangle filter stretched by the scale (every source pixel takes part, taps past the edges
// dropped and the rest renormalised, as the image core's resize does), in 16-bit fixed point,
// vertical pass first so the heavy pass runs over whole contiguous rows. Grey (0.2126 R + 0.7152 G
// + 0.0722 B) is taken between the two passes: both are linear, so this is the grey of the shrunk
// picture, rounded to 8 bits once at the end instead of per channel, and the horizontal pass runs
// on one channel. Pictures that are not shrunk along both axes (tiny ones) go through the image
// core's resize and grey conversion.
#include "engine/quality.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "util/numeric.hpp"
#include "util/simd.hpp"

#if VELMORA_X86_SIMD
#include <emmintrin.h>
#endif

namespace velmora::engine {

namespace {

constexpr float kLongSide = 1000.0f;
constexpr std::uint32_t kMinSide = 3;
constexpr int kWeightBits = 14;        // tap weights sum to 1 << 14
constexpr int kRowFractionBits = 7;    // the vertical pass keeps 7 bits below the 8-bit value
constexpr std::uint32_t kTapBlock = 8;  // horizontal taps are padded to whole blocks of 8
constexpr int kGreyBits = 14;           // horizontal taps with the grey weights folded in (a lone tap of 1.0 still fits)

// Triangle taps for shrinking `in` samples to `out` (out < in): per output pixel the first source
// index and `count` weights summing to 1.
struct Taps {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> start;
  std::vector<double> weights;
};

Taps shrink_taps(std::uint32_t in, std::uint32_t out) {
  Taps taps;
  const double scale = static_cast<double>(in) / out;
  std::vector<std::uint32_t> lo(out), hi(out);
  std::uint32_t count = 1;
  for (std::uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    lo[i] = static_cast<std::uint32_t>(std::clamp(std::floor(centre - scale + 0.5), 0.0, double(in - 1)));
    hi[i] = static_cast<std::uint32_t>(std::clamp(std::floor(centre + scale + 0.5), double(lo[i] + 1), double(in)));
    count = std::max(count, hi[i] - lo[i]);
  }
  taps.count = count;
  taps.start.resize(out);
  taps.weights.assign(std::size_t{out} * count, 0.0);
  for (std::uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    const std::uint32_t start = std::min(lo[i], in - count);
    taps.start[i] = start;
    double* w = taps.weights.data() + std::size_t{i} * count;
    double sum = 0.0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t x = start + k;
      const double d = std::fabs((x + 0.5 - centre) / scale);
      w[k] = (x >= lo[i] && x < hi[i] && d < 1.0) ? 1.0 - d : 0.0;
      sum += w[k];
    }
    for (std::uint32_t k = 0; k < count; ++k) w[k] /= sum;
  }
  return taps;
}

// Weights in fixed point, `total` the value of 1.0; rounding errors go to the largest weight so
// that a flat picture stays flat.
void quantise(std::span<const double> w, std::int32_t total, std::int16_t* out) {
  std::int32_t sum = 0;
  std::size_t largest = 0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    out[k] = static_cast<std::int16_t>(std::lround(w[k] * total));
    sum += out[k];
    if (out[k] > out[largest]) largest = k;
  }
  out[largest] = static_cast<std::int16_t>(out[largest] + (total - sum));
}

// The vertical taps in fixed point (1 << kWeightBits).
std::vector<std::int16_t> vertical_weights(const Taps& t) {
  std::vector<std::int16_t> q(t.weights.size());
  for (std::size_t i = 0; i < t.start.size(); ++i) {
    quantise(std::span(t.weights).subspan(i * t.count, t.count), 1 << kWeightBits, q.data() + i * t.count);
  }
  return q;
}

// Horizontal taps over interleaved samples with the grey weights folded in: sample c of source
// pixel start + k gets w_k * grey_c, in 2^14 fixed point; padded with zeros to blocks of 8.
struct GreyTaps {
  std::uint32_t length = 0;            // samples per output pixel, a multiple of 8
  std::vector<std::size_t> start;      // first sample per output pixel
  std::vector<std::int16_t> weights;   // length per output pixel
};

GreyTaps grey_taps(const Taps& t, std::uint32_t channels, std::size_t samples) {
  static constexpr double kGrey[3] = {0.2126, 0.7152, 0.0722};
  GreyTaps g;
  const std::size_t used = std::size_t{t.count} * channels;
  g.length = static_cast<std::uint32_t>((used + kTapBlock - 1) / kTapBlock * kTapBlock);
  if (g.length > samples) return {};
  g.start.resize(t.start.size());
  g.weights.assign(t.start.size() * g.length, 0);
  std::vector<double> w(g.length);
  for (std::size_t i = 0; i < t.start.size(); ++i) {
    g.start[i] = std::min(std::size_t{t.start[i]} * channels, samples - g.length);
    const std::size_t shift = std::size_t{t.start[i]} * channels - g.start[i];  // when padding runs past the row
    std::fill(w.begin(), w.end(), 0.0);
    for (std::uint32_t k = 0; k < t.count; ++k) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const double grey = channels == 1 ? 1.0 : (c < 3 ? kGrey[c] : 0.0);
        w[shift + std::size_t{k} * channels + c] = t.weights[i * t.count + k] * grey;
      }
    }
    quantise(w, 1 << kGreyBits, g.weights.data() + i * g.length);
  }
  return g;
}

// out[i] = round(sum_k w_k * rows_k[i] / 2^(14-7)): 8-bit samples in, samples x 128 out.
void vertical_pass(const std::vector<const std::uint8_t*>& rows, const std::int16_t* w, std::size_t n,
                   std::int16_t* out) {
  const std::size_t taps = rows.size();
  constexpr int kShift = kWeightBits - kRowFractionBits;
  std::size_t i = 0;
#if VELMORA_X86_SIMD
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1 << (kShift - 1));
  // Rows go in pairs, each pair with its two weights side by side for pmaddwd.
  const std::size_t pairs = (taps + 1) / 2;
  struct Pair {
    __m128i w;
  };
  std::vector<Pair> weights(pairs);
  std::vector<const std::uint8_t*> second(pairs);
  for (std::size_t p = 0; p < pairs; ++p) {
    const bool full = 2 * p + 1 < taps;
    const std::int32_t wb = full ? w[2 * p + 1] : 0;
    weights[p].w = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(w[2 * p])) |
                                static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(wb)) << 16));
    second[p] = full ? rows[2 * p + 1] : rows[2 * p];  // weight 0 when there is no partner
  }
  for (; i + 16 <= n; i += 16) {
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (std::size_t p = 0; p < pairs; ++p) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second[p] + i));
      const __m128i lo = _mm_unpacklo_epi8(a, b);  // a0 b0 a1 b1 ...
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights[p].w));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights[p].w));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights[p].w));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights[p].w));
    }
    acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, half), kShift);
    acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, half), kShift);
    acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, half), kShift);
    acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, half), kShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(acc0, acc1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_packs_epi32(acc2, acc3));
  }
#endif
  for (; i < n; ++i) {
    std::int32_t acc = 0;
    for (std::size_t k = 0; k < taps; ++k) acc += w[k] * rows[k][i];
    out[i] = static_cast<std::int16_t>((acc + (1 << (kShift - 1))) >> kShift);
  }
}

// The dot product of `count` (a multiple of 8) weights with samples x 128; 8-bit result.
std::uint8_t horizontal_tap(const std::int16_t* samples, const std::int16_t* w, std::uint32_t count) {
  std::int32_t dot = 0;
#if VELMORA_X86_SIMD
  __m128i acc = _mm_setzero_si128();
  for (std::uint32_t k = 0; k < count; k += kTapBlock) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(s, c));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  dot = _mm_cvtsi128_si32(acc);
#else
  for (std::uint32_t k = 0; k < count; ++k) dot += w[k] * samples[k];
#endif
  constexpr int kShift = kGreyBits + kRowFractionBits;
  return static_cast<std::uint8_t>(std::clamp((dot + (1 << (kShift - 1))) >> kShift, 0, 255));
}

// The shrunk grey picture, or an empty one when the picture is too small for this path.
image::Image shrink_grey(const image::ImageView& picture, std::uint32_t out_w, std::uint32_t out_h) {
  const std::uint32_t channels = picture.channels();
  const std::size_t n = std::size_t{picture.width} * channels;
  const Taps ty = shrink_taps(picture.height, out_h);
  const GreyTaps tx = grey_taps(shrink_taps(picture.width, out_w), channels, n);
  if (tx.length == 0) return {};
  const std::vector<std::int16_t> wy = vertical_weights(ty);
  image::Image grey = *image::Image::create(out_w, out_h, image::PixelFormat::Grey8);
  std::vector<std::int16_t> mixed(n);
  std::vector<const std::uint8_t*> rows(ty.count);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    for (std::uint32_t k = 0; k < ty.count; ++k) rows[k] = picture.row(ty.start[y] + k);
    vertical_pass(rows, wy.data() + std::size_t{y} * ty.count, n, mixed.data());
    std::uint8_t* dst = grey.row(y);
    for (std::uint32_t x = 0; x < out_w; ++x) {
      dst[x] = horizontal_tap(mixed.data() + tx.start[x], tx.weights.data() + std::size_t{x} * tx.length, tx.length);
    }
  }
  return grey;
}

double laplacian_variance(const image::ImageView& grey) {
  if (grey.height < 3 || grey.width < 3) return 0.0;
  double sum = 0.0;
  double squares = 0.0;
  for (std::uint32_t y = 1; y + 1 < grey.height; ++y) {
    const std::uint8_t* up = grey.row(y - 1);
    const std::uint8_t* mid = grey.row(y);
    const std::uint8_t* down = grey.row(y + 1);
    // Integer per row (|L| <= 1020), double across rows.
    std::int64_t row_sum = 0;
    std::int64_t row_squares = 0;
    for (std::uint32_t x = 1; x + 1 < grey.width; ++x) {
      const int l = up[x] + down[x] + mid[x - 1] + mid[x + 1] - 4 * mid[x];
      row_sum += l;
      row_squares += l * l;
    }
    sum += static_cast<double>(row_sum);
    squares += static_cast<double>(row_squares);
  }
  const double n = static_cast<double>(grey.width - 2) * static_cast<double>(grey.height - 2);
  const double mean = sum / n;
  return squares / n - mean * mean;
}

}  // namespace

image::Image sharpness_picture(const image::ImageView& picture) {
  if (picture.empty()) return {};
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  const float scale = std::min(kLongSide / static_cast<float>(std::max(w, h)), 1.0f);
  const std::uint32_t tw = std::max(sat_cast<std::uint32_t>(static_cast<float>(w) * scale), kMinSide);
  const std::uint32_t th = std::max(sat_cast<std::uint32_t>(static_cast<float>(h) * scale), kMinSide);
  if (tw == w && th == h) return image::convert_image(picture, image::PixelFormat::Grey8);
  const auto [nw, nh] = image::fit_within({w, h}, tw, th);
  if (nw < w && nh < h) {
    image::Image grey = shrink_grey(picture, nw, nh);
    if (!grey.empty()) return grey;
  }
  auto resized = image::resize_image(picture, nw, nh, image::Filter::Triangle);
  if (!resized) return {};
  return image::convert_image(resized->view(), image::PixelFormat::Grey8);
}

double sharpness_score(const image::ImageView& picture) {
  const image::Image grey = sharpness_picture(picture);
  return laplacian_variance(grey.view());
}

}  // namespace velmora::engine
