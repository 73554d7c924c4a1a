#pragma once
// The inside of the reduced-scale JPEG decoder shared by its three files: jpeg_reduced.cpp (the
// decoder and its split over threads), jpeg_reduced_headers.cpp (markers, tables and the coded
// data) and jpeg_turbo_bands.cpp (libjpeg-turbo on bands that start from the decoder's states).
// The bit reader and the block decoder are inline here: they are the inner loop.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image.hpp"

namespace velmora::image::detail::reduced {

// Natural (row-major) position of each coefficient in the order the file stores them.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr int kMaxComponents = 3;
// Zero bytes after the entropy-coded data, more than any one block group can read past its end.
constexpr std::size_t kTailPadding = 4096;
// The smallest share of the data (bits); a guessing thread needs room to fall into step.
constexpr std::uint64_t kMinShareBits = 1024 * 8;
// Starting bits a guessing thread tries before it leaves its share to the walk in order, and the
// block groups after which a failure means damaged data rather than a bad guess (the walk then finds
// the damage itself, once).
constexpr std::uint64_t kMaxGuesses = 64;
constexpr std::size_t kSettledMarks = 32;

// Codes up to this many bits are looked up in one step.
constexpr int kFastBits = 10;

struct Huffman {
  // By the next kFastBits bits: (length << 8) | symbol; 0 for a longer code.
  std::array<std::uint16_t, 1 << kFastBits> fast{};
  // For AC tables, by the next kFastBits bits when they hold the code and its value bits:
  // value * 65536 + (run << 8) + bits used; 0 otherwise.
  std::array<std::int32_t, 1 << kFastBits> fast_ac{};
  std::array<std::int32_t, 17> maxcode{};  // largest code of each length, -1 when none
  std::array<std::int32_t, 17> offset{};   // symbol index minus code, for each length
  std::array<std::uint8_t, 256> symbols{};
  // For writing: each symbol's code and its length (0 for a symbol the table does not have).
  std::array<std::uint16_t, 256> code_of{};
  std::array<std::uint8_t, 256> length_of{};
  bool defined = false;
};

// The signed value of `s` bits (1..15), as the JPEG coding of magnitudes gives it.
inline int extend(std::uint32_t v, int s) {
  const auto value = static_cast<int>(v);
  return value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
}

// Reads bits from the padded data, which reading past its end gives as zeros.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::uint64_t pos) : data_(data), pos_(pos) { fill(); }

  std::uint64_t pos() const { return pos_; }
  // The next 32 bits; any symbol with its value bits fits in them.
  std::uint32_t peek() {
    if (avail_ < 32) fill();
    return static_cast<std::uint32_t>(buf_ >> 32);
  }
  void skip(int n) {
    buf_ <<= n;
    avail_ -= n;
    pos_ += static_cast<std::uint64_t>(n);
  }

 private:
  void fill() {
    std::uint64_t word = 0;
    std::memcpy(&word, data_ + (pos_ >> 3), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    buf_ = word << (pos_ & 7);
    avail_ = 64 - static_cast<int>(pos_ & 7);
  }

  const std::uint8_t* data_;
  std::uint64_t pos_;
  std::uint64_t buf_ = 0;
  int avail_ = 0;
};

// The symbol of a code longer than kFastBits at the top of `bits`, with its length; -1 for a code the
// table does not have.
[[gnu::noinline]] inline int decode_long_symbol(const Huffman& h, std::uint32_t bits, int& length) {
  for (int l = kFastBits + 1; l <= 16; ++l) {
    const auto code = static_cast<std::int32_t>(bits >> (32 - l));
    if (code <= h.maxcode[l]) {
      length = l;
      return h.symbols[static_cast<std::size_t>(code + h.offset[l]) & 0xFF];
    }
  }
  return -1;
}

inline int decode_symbol(const Huffman& h, std::uint32_t bits, int& length) {
  if (const std::uint16_t e = h.fast[bits >> (32 - kFastBits)]; e != 0) {
    length = e >> 8;
    return e & 0xFF;
  }
  return decode_long_symbol(h, bits, length);
}

// The value of the `s` bits after the first `skip` of `bits`.
inline int value_bits(std::uint32_t bits, int skip, int s) { return extend((bits << skip) >> (32 - s), s); }

struct Coefficient {
  std::uint8_t index;  // natural position
  std::int32_t value;
};

// One block: its DC difference is added to `dc` (modulo 2^32, as damaged data may run it past any
// bound); with kKeep, its nonzero AC coefficients are listed
// in `out` (how many in `count`). False for a code the tables do not have, or coefficients beyond
// the block.
template <bool kKeep>
bool decode_block(BitReader& in, const Huffman& dc_table, const Huffman& ac_table, std::uint32_t& dc,
                  Coefficient* out, int& count) {
  std::uint32_t bits = in.peek();
  int length = 0;
  const int s = decode_symbol(dc_table, bits, length);
  if (s < 0 || s > 15) return false;
  if (s != 0) dc += static_cast<std::uint32_t>(value_bits(bits, length, s));
  in.skip(length + s);
  count = 0;
  for (int k = 1; k < 64;) {
    bits = in.peek();
    if (const std::int32_t fast = ac_table.fast_ac[bits >> (32 - kFastBits)]; fast != 0) {
      k += (fast >> 8) & 15;
      in.skip(fast & 31);
      if (k > 63) return false;
      if constexpr (kKeep) out[count++] = {kZigzag[static_cast<std::size_t>(k)], fast >> 16};
      ++k;
      continue;
    }
    const int rs = decode_symbol(ac_table, bits, length);
    if (rs < 0) return false;
    const int run = rs >> 4;
    const int size = rs & 15;
    if (size == 0) {
      in.skip(length);
      if (run != 15) break;  // end of block
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) return false;
    if constexpr (kKeep) out[count++] = {kZigzag[static_cast<std::size_t>(k)], value_bits(bits, length, size)};
    in.skip(length + size);
    ++k;
  }
  return true;
}

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  int quant = 0;
  int dc_table = 0;
  int ac_table = 0;
  int nx = 0;  // output pixels across and down one block
  int ny = 0;
  std::vector<float> across;  // 8 x nx: weight of horizontal frequency u in output column x
  std::vector<float> down;    // 8 x ny: weight of vertical frequency v in output row y
  // The block's samples at the output scale, clamped to 0..255, into a tile `stride` floats wide.
  void (*inverse_dct)(const Component&, float dc, const Coefficient*, int count, const float* quant,
                      float* at, int stride) = nullptr;
};

struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Component> components;  // in scan order
  std::array<std::array<float, 64>, 4> quant{};  // natural order
  std::array<bool, 4> quant_defined{};
  std::array<Huffman, 4> dc{};
  std::array<Huffman, 4> ac{};
  std::uint32_t restart_interval = 0;
  int hmax = 1;
  int vmax = 1;
  std::uint32_t mcus_x = 0;
  std::uint32_t mcus_y = 0;
  std::uint64_t mcus = 0;
  int tile_w = 0;  // output pixels of one block group
  int tile_h = 0;
  std::size_t scan_start = 0;  // first byte of the entropy-coded data
  std::size_t height_at = 0;   // the frame header's height field
};

// The scan's coded data with its stuffed zero bytes and restart markers taken out, padded with zeros.
struct Entropy {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;  // of real data
  std::vector<std::uint64_t> interval_starts;  // byte offsets of each restart interval, the first at 0
};

// Where decoding stands between block groups.
struct State {
  std::uint64_t pos = 0;  // bit
  std::uint64_t mcu = 0;
  std::array<std::uint32_t, kMaxComponents> dc{};
};

class Decoder {
 public:
  Decoder(const Frame& frame, const Entropy& entropy, Image& out) : f_(frame), e_(entropy), out_(out) {}

  // One block group from `s`, symbols only; false when the data does not decode.
  bool skip_mcu(State& s) const {
    BitReader in(e_.bytes.data(), s.pos);
    if (!decode_mcu<false>(in, s, nullptr)) return false;
    s.pos = in.pos();
    ++s.mcu;
    return s.pos <= e_.bits;
  }

  // Decodes the block groups from `s` up to (not including) `end_mcu` into the picture; the state
  // after them, or nothing when the data does not decode.
  std::optional<State> decode_span(State s, std::uint64_t end_mcu) const {
    std::array<float, 3 * 64> tile{};
    BitReader in(e_.bytes.data(), s.pos);
    for (; s.mcu < end_mcu; ++s.mcu) {
      if (f_.restart_interval != 0 && s.mcu % f_.restart_interval == 0) {
        const std::uint64_t interval = s.mcu / f_.restart_interval;
        if (interval >= e_.interval_starts.size()) return std::nullopt;
        in = BitReader(e_.bytes.data(), e_.interval_starts[interval] * 8);
        s.dc = {};
      }
      if (!decode_mcu<true>(in, s, tile.data()) || in.pos() > limit_for(s.mcu)) return std::nullopt;
      store_tile(tile.data(), s.mcu);
    }
    s.pos = in.pos();
    return s;
  }

 private:
  // The blocks of one block group, each component's in turn; with kKeep, each block's samples at
  // the output scale go into `tile` (one 8 x 8 plane of floats a component).
  template <bool kKeep>
  bool decode_mcu(BitReader& in, State& s, float* tile) const {
    std::array<Coefficient, 64> coefs;
    for (std::size_t c = 0; c < f_.components.size(); ++c) {
      const Component& comp = f_.components[c];
      const Huffman& dc_table = f_.dc[static_cast<std::size_t>(comp.dc_table)];
      const Huffman& ac_table = f_.ac[static_cast<std::size_t>(comp.ac_table)];
      for (int by = 0; by < comp.v; ++by) {
        for (int bx = 0; bx < comp.h; ++bx) {
          int count = 0;
          if (!decode_block<kKeep>(in, dc_table, ac_table, s.dc[c], coefs.data(), count)) return false;
          if constexpr (kKeep) {
            const float* q = f_.quant[static_cast<std::size_t>(comp.quant)].data();
            const float dc = static_cast<float>(static_cast<std::int32_t>(s.dc[c])) * q[0];
            float* at = tile + c * 64 + static_cast<std::size_t>(by * comp.ny * f_.tile_w + bx * comp.nx);
            comp.inverse_dct(comp, dc, coefs.data(), count, q, at, f_.tile_w);
          }
        }
      }
    }
    return true;
  }

  // The furthest bit block group `mcu` may end at: its restart interval's end, or the data's.
  std::uint64_t limit_for(std::uint64_t mcu) const {
    if (f_.restart_interval == 0) return e_.bits;
    const std::uint64_t next = mcu / f_.restart_interval + 1;
    return next < e_.interval_starts.size() ? e_.interval_starts[next] * 8 : e_.bits;
  }

  // The block group's tile, colour-converted, into the picture (cut at its right and bottom edges).
  void store_tile(const float* tile, std::uint64_t mcu) const {
    const std::uint32_t x0 = static_cast<std::uint32_t>(mcu % f_.mcus_x) * static_cast<std::uint32_t>(f_.tile_w);
    const std::uint32_t y0 = static_cast<std::uint32_t>(mcu / f_.mcus_x) * static_cast<std::uint32_t>(f_.tile_h);
    const std::uint32_t w =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(f_.tile_w), out_.width() - std::min(x0, out_.width()));
    const std::uint32_t h =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(f_.tile_h), out_.height() - std::min(y0, out_.height()));
    const bool grey = f_.components.size() == 1;
    for (std::uint32_t y = 0; y < h; ++y) {
      const float* yy = tile + y * static_cast<std::uint32_t>(f_.tile_w);
      std::uint8_t* dst = out_.row(y0 + y) + std::size_t{x0} * (grey ? 1 : 3);
      if (grey) {
        for (std::uint32_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(yy[x] + 0.5f);
        continue;
      }
      const float* cb = yy + 64;
      const float* cr = yy + 128;
      for (std::uint32_t x = 0; x < w; ++x, dst += 3) {
        const float b = cb[x] - 128.0f;
        const float r = cr[x] - 128.0f;
        dst[0] = to_byte(yy[x] + 1.402f * r);
        dst[1] = to_byte(yy[x] - 0.344136f * b - 0.714136f * r);
        dst[2] = to_byte(yy[x] + 1.772f * b);
      }
    }
  }

  static std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

  const Frame& f_;
  const Entropy& e_;
  Image& out_;
};

bool build_huffman(Huffman& h, const std::uint8_t* counts, const std::uint8_t* symbols, std::size_t total);
// The headers up to the first scan, checked for what this decoder takes.
std::optional<Frame> read_headers(std::span<const std::uint8_t> jpeg);
// False unless the scan ends in the end-of-image marker (a second scan or a cut-short file).
bool read_entropy(std::span<const std::uint8_t> jpeg, std::size_t start, Entropy& e);
// Each component's block size, weights and inverse DCT at 1/d, and the grid of block groups; false
// when a table it names is missing or its sampling does not divide the output block.
bool plan_layout(Frame& f, std::uint32_t d);
// Block-group boundaries of the shares: `shares` + 1 states, the last at the end.
std::optional<std::vector<State>> plan_shares(const Frame& f, const Entropy& e, const Decoder& dec,
                                              std::size_t shares);

}  // namespace velmora::image::detail::reduced
