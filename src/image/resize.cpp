// resize_image: separable resampling with the triangle, Catmull-Rom and Lanczos3 kernels.
//
// Each axis gets a table of taps: output pixel i is centred at (i + 0.5) * scale in the source;
// when shrinking (scale > 1) the kernel is stretched by the scale so every source pixel takes part.
// Taps past the picture's edges are dropped and the rest renormalised. Every output pixel gets the
// same number of taps (zero-weighted at the ends), so the inner loops have a fixed length.
//
// Rows are first resampled horizontally into 4-lane float pixels, kept in a ring of as many rows
// as the vertical kernel has taps, and combined vertically into each output row; the ring keeps
// memory small and the data in cache. Large outputs are split into bands of rows that run on the
// data-parallel pool. All channels are filtered the same way (alpha included, not
// premultiplied). Results are rounded to nearest and clamped to 0..255.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <emmintrin.h>
#include <tbb/parallel_for.h>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

// Four float lanes: one pixel (R, G, B, A or grey in lane 0). GCC lowers these to SSE.
using Vec4 = float __attribute__((vector_size(16)));

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::fabs(x) >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Kernel {
  double (*fn)(double);
  double radius;
};

Kernel kernel_for(Filter filter) {
  switch (filter) {
    case Filter::Triangle: return {triangle, 1.0};
    case Filter::CatmullRom: return {catmull_rom, 2.0};
    case Filter::Lanczos3: return {lanczos3, 3.0};
  }
  return {triangle, 1.0};
}

struct Taps {
  std::uint32_t count = 0;            // taps per output pixel
  std::vector<std::uint32_t> start;   // first source index per output pixel
  std::vector<float> weights;         // count weights per output pixel
  bool identity = false;
};

Taps make_taps(std::uint32_t in_size, std::uint32_t out_size, Kernel kernel) {
  Taps taps;
  if (in_size == out_size) {
    taps.identity = true;
    return taps;
  }
  const double scale = static_cast<double>(in_size) / out_size;
  const double stretch = std::max(scale, 1.0);
  const double support = kernel.radius * stretch;
  std::vector<std::uint32_t> lo(out_size), hi(out_size);
  std::uint32_t count = 1;
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    lo[i] = static_cast<std::uint32_t>(std::clamp(std::floor(center - support + 0.5), 0.0, double(in_size - 1)));
    hi[i] = static_cast<std::uint32_t>(std::clamp(std::floor(center + support + 0.5), double(lo[i] + 1), double(in_size)));
    count = std::max(count, hi[i] - lo[i]);
  }
  taps.count = count;
  taps.start.resize(out_size);
  taps.weights.assign(std::size_t{out_size} * count, 0.0f);
  std::vector<double> w(count);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    const std::uint32_t start = std::min(lo[i], in_size - count);
    taps.start[i] = start;
    double sum = 0.0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t x = start + k;
      w[k] = (x >= lo[i] && x < hi[i]) ? kernel.fn((x + 0.5 - center) / stretch) : 0.0;
      sum += w[k];
    }
    if (sum == 0.0) {  // cannot happen with these kernels; keep the nearest pixel rather than black
      const auto nearest = static_cast<std::uint32_t>(std::min<double>(center, in_size - 1));
      w.assign(count, 0.0);
      w[nearest - start] = 1.0;
      sum = 1.0;
    }
    float* dst = taps.weights.data() + std::size_t{i} * count;
    for (std::uint32_t k = 0; k < count; ++k) dst[k] = static_cast<float>(w[k] / sum);
  }
  return taps;
}

// Four RGB pixels from one 16-byte load (SSE2, part of every x86-64 processor): pixel k is the
// load shifted by 3k bytes, widened to 32-bit lanes; the fourth lane is cleared.
inline std::uint32_t load_rgb_quads(const std::uint8_t* in, std::uint32_t width, Vec4* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 rgb_lanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const auto widen = [&](__m128i bytes) {
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    const __m128 lanes = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    return reinterpret_cast<Vec4>(_mm_and_ps(lanes, rgb_lanes));
  };
  std::uint32_t x = 0;
  // 16 bytes from pixel x reach into pixel x + 5: stay inside the row.
  for (; x + 6 <= width; x += 4, in += 12) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    out[x] = widen(b);
    out[x + 1] = widen(_mm_srli_si128(b, 3));
    out[x + 2] = widen(_mm_srli_si128(b, 6));
    out[x + 3] = widen(_mm_srli_si128(b, 9));
  }
  return x;
}

template <std::uint32_t Ch>
void load_row(const std::uint8_t* in, std::uint32_t width, Vec4* out) {
  std::uint32_t x = 0;
  if constexpr (Ch == 3) {
    x = load_rgb_quads(in, width, out);
    in += std::size_t{x} * 3;
  }
  for (; x < width; ++x, in += Ch) {
    if constexpr (Ch == 1) out[x] = Vec4{float(in[0]), 0.0f, 0.0f, 0.0f};
    if constexpr (Ch == 3) out[x] = Vec4{float(in[0]), float(in[1]), float(in[2]), 0.0f};
    if constexpr (Ch == 4) out[x] = Vec4{float(in[0]), float(in[1]), float(in[2]), float(in[3])};
  }
}

void filter_row(const Vec4* in, const Taps& taps, std::uint32_t out_width, Vec4* out) {
  const std::uint32_t n = taps.count;
  const float* w = taps.weights.data();
  for (std::uint32_t x = 0; x < out_width; ++x, w += n) {
    const Vec4* src = in + taps.start[x];
    Vec4 a0{}, a1{};
    std::uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
      a0 += src[k] * w[k];
      a1 += src[k + 1] * w[k + 1];
    }
    if (k < n) a0 += src[k] * w[k];
    out[x] = a0 + a1;
  }
}

template <std::uint32_t Ch>
void store_row(const Vec4* in, std::uint32_t width, std::uint8_t* out) {
  const Vec4 zero{}, top{255.0f, 255.0f, 255.0f, 255.0f}, half{0.5f, 0.5f, 0.5f, 0.5f};
  for (std::uint32_t x = 0; x < width; ++x, out += Ch) {
    Vec4 v = in[x] + half;
    v = v < zero ? zero : v;
    v = v > top ? top : v;
    for (std::uint32_t c = 0; c < Ch; ++c) out[c] = static_cast<std::uint8_t>(v[c]);
  }
}

// Output rows [y_begin, y_end): a band, with its own scratch rows, so bands can run in parallel.
template <std::uint32_t Ch>
void resize_band(const ImageView& in, const Taps& tx, const Taps& ty, Image& out, std::uint32_t y_begin,
                 std::uint32_t y_end) {
  const std::uint32_t out_w = out.width();
  const std::uint32_t ring_rows = ty.identity ? 1 : ty.count;
  std::vector<Vec4> source(in.width);
  std::vector<Vec4> ring(std::size_t{ring_rows} * out_w);
  std::vector<Vec4> acc(out_w);
  // Input row r, resampled horizontally, is kept in ring slot r % ring_rows.
  const auto make_row = [&](std::uint32_t r, Vec4* dst) {
    if (tx.identity) {
      load_row<Ch>(in.row(r), in.width, dst);
    } else {
      load_row<Ch>(in.row(r), in.width, source.data());
      filter_row(source.data(), tx, out_w, dst);
    }
  };
  std::uint32_t next = 0;  // next input row to resample horizontally
  for (std::uint32_t y = y_begin; y < y_end; ++y) {
    if (ty.identity) {
      make_row(y, acc.data());
      store_row<Ch>(acc.data(), out_w, out.row(y));
      continue;
    }
    const std::uint32_t first = ty.start[y];
    next = std::max(next, first);
    for (; next < first + ty.count; ++next) make_row(next, ring.data() + std::size_t{next % ring_rows} * out_w);
    const float* w = ty.weights.data() + std::size_t{y} * ty.count;
    const Vec4* r0 = ring.data() + std::size_t{first % ring_rows} * out_w;
    for (std::uint32_t x = 0; x < out_w; ++x) acc[x] = r0[x] * w[0];
    for (std::uint32_t k = 1; k < ty.count; ++k) {
      const float wk = w[k];
      if (wk == 0.0f) continue;
      const Vec4* rk = ring.data() + std::size_t{(first + k) % ring_rows} * out_w;
      for (std::uint32_t x = 0; x < out_w; ++x) acc[x] += rk[x] * wk;
    }
    store_row<Ch>(acc.data(), out_w, out.row(y));
  }
}

// Large outputs are cut into bands of rows for the data-parallel pool; each band resamples the
// few source rows it shares with its neighbour again, which costs little next to the band.
template <std::uint32_t Ch>
void resize_typed(const ImageView& in, const Taps& tx, const Taps& ty, Image& out) {
  constexpr std::uint32_t kBandRows = 64;
  constexpr std::uint64_t kParallelFrom = 512 * 512;  // output pixels
  const std::uint32_t out_h = out.height();
  if (std::uint64_t{out.width()} * out_h < kParallelFrom || out_h < 2 * kBandRows) {
    resize_band<Ch>(in, tx, ty, out, 0, out_h);
    return;
  }
  const std::uint32_t bands = (out_h + kBandRows - 1) / kBandRows;
  tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t b) {
    resize_band<Ch>(in, tx, ty, out, b * kBandRows, std::min(out_h, (b + 1) * kBandRows));
  });
}

}  // namespace

Result<Image> resize_image(const ImageView& picture, std::uint32_t width, std::uint32_t height, Filter filter) {
  if (width == 0 || height == 0) return fail("resize: the target size must be at least 1 x 1");
  if (picture.empty()) return fail("resize: empty picture");
  auto made = Image::create(width, height, picture.format);
  if (!made) return made;
  const Kernel kernel = kernel_for(filter);
  const Taps tx = make_taps(picture.width, width, kernel);
  const Taps ty = make_taps(picture.height, height, kernel);
  switch (picture.format) {
    case PixelFormat::Grey8: resize_typed<1>(picture, tx, ty, *made); break;
    case PixelFormat::Rgb8: resize_typed<3>(picture, tx, ty, *made); break;
    case PixelFormat::Rgba8: resize_typed<4>(picture, tx, ty, *made); break;
  }
  return made;
}

}  // namespace velmora::image
