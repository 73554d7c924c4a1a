// resize_image: separable resampling with the triangle, Catmull-Rom and Lanczos3 kernels.
//
// Each axis gets a table of taps: output pixel i is centred at (i + 0.5) * scale in the source;
// when shrinking (scale > 1) the kernel is stretched by the scale so every source pixel takes part.
// Taps past the picture's edges are dropped and the rest renormalised. Every output pixel gets the
// same number of taps (zero-weighted at the ends), so the inner loops have a fixed length.
//
// Rows are first resampled horizontally into 4-lane float pixels, kept in a ring of as many rows
// as the vertical kernel has taps, and combined vertically into each output row; the ring keeps
// memory small and the data in cache. The inner loops take two pixels per 8-lane step, with AVX2
// and FMA where the processor has them and SSE otherwise; other processors take the same loops
// in plain vector code. Large outputs are split into bands of rows that run on the data-parallel
// pool. All channels are filtered the same way (alpha included, not premultiplied). Results are
// rounded to nearest and clamped to 0..255.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <tbb/parallel_for.h>

#include "image/detail.hpp"
#include "util/simd.hpp"

#if VELMORA_X86_SIMD
#include <immintrin.h>
#endif

namespace velmora::image {
namespace {

// Four float lanes: one pixel (R, G, B, A or grey in lane 0), lowered to SSE; eight lanes: two
// pixels, used only where AVX2 is present.
using Vec4 = float __attribute__((vector_size(16)));
using Vec8 = float __attribute__((vector_size(32)));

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

#if VELMORA_X86_SIMD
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
#endif

template <std::uint32_t Ch>
void load_row(const std::uint8_t* in, std::uint32_t width, Vec4* out) {
  std::uint32_t x = 0;
#if VELMORA_X86_SIMD
  if constexpr (Ch == 3) {
    x = load_rgb_quads(in, width, out);
    in += std::size_t{x} * 3;
  }
#endif
  for (; x < width; ++x, in += Ch) {
    if constexpr (Ch == 1) out[x] = Vec4{float(in[0]), 0.0f, 0.0f, 0.0f};
    if constexpr (Ch == 3) out[x] = Vec4{float(in[0]), float(in[1]), float(in[2]), 0.0f};
    if constexpr (Ch == 4) out[x] = Vec4{float(in[0]), float(in[1]), float(in[2]), float(in[3])};
  }
}

// Horizontal taps in pairs for the 8-lane loops: each weight repeated over its pixel's four lanes,
// an odd count padded with a zero weight (the source row has one spare zero pixel for it).
struct PairTaps {
  std::uint32_t pairs = 0;
  std::vector<Vec8> weights;  // pairs per output pixel
};

PairTaps pair_taps(const Taps& taps, std::uint32_t out_size) {
  PairTaps paired;
  if (taps.identity) return paired;
  paired.pairs = (taps.count + 1) / 2;
  paired.weights.assign(std::size_t{out_size} * paired.pairs, Vec8{});
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const float* w = taps.weights.data() + std::size_t{i} * taps.count;
    Vec8* dst = paired.weights.data() + std::size_t{i} * paired.pairs;
    for (std::uint32_t k = 0; k < taps.count; ++k) {
      for (std::uint32_t lane = 0; lane < 4; ++lane) dst[k / 2][(k % 2) * 4 + lane] = w[k];
    }
  }
  return paired;
}

// One source pixel per 4-lane step, for processors without AVX2.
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

// One output row from `count` horizontally resampled rows: out[x] = sum of rows[k][x] * w[k].
void combine_rows(const Vec4* const* rows, const float* w, std::uint32_t count, std::uint32_t width, Vec4* out) {
  std::uint32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    Vec4 a0{}, a1{};
    for (std::uint32_t k = 0; k < count; ++k) {
      a0 += rows[k][x] * w[k];
      a1 += rows[k][x + 1] * w[k];
    }
    out[x] = a0;
    out[x + 1] = a1;
  }
  for (; x < width; ++x) {
    Vec4 a{};
    for (std::uint32_t k = 0; k < count; ++k) a += rows[k][x] * w[k];
    out[x] = a;
  }
}

#if VELMORA_X86_SIMD
// The loops for processors with AVX2 and FMA (chosen once at run time): two pixels per 8-lane step,
// a multiply and add in one step with one rounding, so results may differ from the SSE loops in the
// last bit.
[[gnu::target("avx2,fma")]] void filter_row_avx2(const Vec4* in, const std::uint32_t* start, const Vec8* w,
                                                 std::uint32_t pairs, std::uint32_t out_width, Vec4* out) {
  for (std::uint32_t x = 0; x < out_width; ++x, w += pairs) {
    const float* src = reinterpret_cast<const float*>(in + start[x]);
    const float* wk = reinterpret_cast<const float*>(w);
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    std::uint32_t k = 0;
    for (; k + 1 < pairs; k += 2) {
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(src + 8 * k), _mm256_loadu_ps(wk + 8 * k), a0);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(src + 8 * k + 8), _mm256_loadu_ps(wk + 8 * k + 8), a1);
    }
    if (k < pairs) a0 = _mm256_fmadd_ps(_mm256_loadu_ps(src + 8 * k), _mm256_loadu_ps(wk + 8 * k), a0);
    a0 = _mm256_add_ps(a0, a1);
    _mm_storeu_ps(reinterpret_cast<float*>(out + x),
                  _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1)));
  }
}

[[gnu::target("avx2,fma")]] void combine_rows_avx2(const Vec4* const* rows, const float* w, std::uint32_t count,
                                                   std::uint32_t width, Vec4* out) {
  float* dst = reinterpret_cast<float*>(out);
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    for (std::uint32_t k = 0; k < count; ++k) {
      const float* r = reinterpret_cast<const float*>(rows[k] + x);
      const __m256 wk = _mm256_set1_ps(w[k]);
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(r), wk, a0);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 8), wk, a1);
    }
    _mm256_storeu_ps(dst + 4 * x, a0);
    _mm256_storeu_ps(dst + 4 * x + 8, a1);
  }
  for (; x < width; ++x) {
    __m128 a = _mm_setzero_ps();
    for (std::uint32_t k = 0; k < count; ++k) {
      a = _mm_fmadd_ps(_mm_loadu_ps(reinterpret_cast<const float*>(rows[k] + x)), _mm_set1_ps(w[k]), a);
    }
    _mm_storeu_ps(dst + 4 * x, a);
  }
}

// RGB bytes to 4-lane pixels, four pixels per 16-byte load: spread to R G B 0 by a byte shuffle,
// then widened two pixels at a time.
[[gnu::target("avx2,fma")]] void load_rgb_row_avx2(const std::uint8_t* in, std::uint32_t width, Vec4* out) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  float* dst = reinterpret_cast<float*>(out);
  std::uint32_t x = 0;
  // 16 bytes from pixel x reach into pixel x + 5: stay inside the row.
  for (; x + 6 <= width; x += 4, in += 12) {
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
    _mm256_storeu_ps(dst + 4 * x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
    _mm256_storeu_ps(dst + 4 * x + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8))));
  }
  for (; x < width; ++x, in += 3) out[x] = Vec4{float(in[0]), float(in[1]), float(in[2]), 0.0f};
}

bool has_avx2_fma() {
  static const bool present = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return present;
}

// Rounded (half up) and clamped to 0..255: converted four lanes at a time, each pixel written as
// four bytes where the next pixel's write covers the spare one.
template <std::uint32_t Ch>
void store_row(const Vec4* in, std::uint32_t width, std::uint8_t* out) {
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const auto bytes = [&](Vec4 v) {
    const __m128 c = _mm_min_ps(_mm_max_ps(_mm_add_ps(reinterpret_cast<__m128>(v), half), zero), top);
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(c), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  };
  std::uint32_t x = 0;
  if constexpr (Ch != 1) {
    for (; x + 1 < width; ++x, out += Ch) {
      const std::uint32_t v = bytes(in[x]);
      std::memcpy(out, &v, 4);
    }
  }
  for (; x < width; ++x, out += Ch) {
    const std::uint32_t v = bytes(in[x]);
    std::memcpy(out, &v, Ch);
  }
}
#else
bool has_avx2_fma() { return false; }

// As the SSE form: rounded (half up), NaN to 0, clamped to 0..255.
template <std::uint32_t Ch>
void store_row(const Vec4* in, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += Ch) {
    for (std::uint32_t c = 0; c < Ch; ++c) {
      const float up = in[x][c] + 0.5f;
      out[c] = static_cast<std::uint8_t>(std::min(up > 0.0f ? up : 0.0f, 255.0f));
    }
  }
}
#endif

// Output rows [y_begin, y_end): a band, with its own scratch rows, so bands can run in parallel.
template <std::uint32_t Ch>
void resize_band(const ImageView& in, const Taps& tx, [[maybe_unused]] const PairTaps& px, const Taps& ty, Image& out,
                 std::uint32_t y_begin, std::uint32_t y_end) {
  const std::uint32_t out_w = out.width();
  const std::uint32_t ring_rows = ty.identity ? 1 : ty.count;
  std::vector<Vec4> source(std::size_t{in.width} + 1);  // the spare last pixel stays 0 for odd tap counts
  std::vector<Vec4> ring(std::size_t{ring_rows} * out_w);
  std::vector<Vec4> acc(out_w);
  std::vector<const Vec4*> rows(ring_rows);
  // Input row r, resampled horizontally, is kept in ring slot r % ring_rows.
#if VELMORA_X86_SIMD
  const bool avx2 = has_avx2_fma();
  const auto load = [&](std::uint32_t r, Vec4* dst) {
    if (Ch == 3 && avx2) {
      load_rgb_row_avx2(in.row(r), in.width, dst);
    } else {
      load_row<Ch>(in.row(r), in.width, dst);
    }
  };
  const auto make_row = [&](std::uint32_t r, Vec4* dst) {
    if (tx.identity) {
      load(r, dst);
    } else {
      load(r, source.data());
      if (avx2) {
        filter_row_avx2(source.data(), tx.start.data(), px.weights.data(), px.pairs, out_w, dst);
      } else {
        filter_row(source.data(), tx, out_w, dst);
      }
    }
  };
#else
  const auto make_row = [&](std::uint32_t r, Vec4* dst) {
    if (tx.identity) {
      load_row<Ch>(in.row(r), in.width, dst);
    } else {
      load_row<Ch>(in.row(r), in.width, source.data());
      filter_row(source.data(), tx, out_w, dst);
    }
  };
#endif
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
    for (std::uint32_t k = 0; k < ty.count; ++k) rows[k] = ring.data() + std::size_t{(first + k) % ring_rows} * out_w;
#if VELMORA_X86_SIMD
    (avx2 ? combine_rows_avx2 : combine_rows)(rows.data(), ty.weights.data() + std::size_t{y} * ty.count, ty.count, out_w, acc.data());
#else
    combine_rows(rows.data(), ty.weights.data() + std::size_t{y} * ty.count, ty.count, out_w, acc.data());
#endif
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
  const PairTaps px = has_avx2_fma() ? pair_taps(tx, out.width()) : PairTaps{};
  if (std::uint64_t{out.width()} * out_h < kParallelFrom || out_h < 2 * kBandRows) {
    resize_band<Ch>(in, tx, px, ty, out, 0, out_h);
    return;
  }
  const std::uint32_t bands = (out_h + kBandRows - 1) / kBandRows;
  tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t b) {
    resize_band<Ch>(in, tx, px, ty, out, b * kBandRows, std::min(out_h, (b + 1) * kBandRows));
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
