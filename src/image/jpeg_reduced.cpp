// Baseline JPEG decoded straight to 1/2, 1/4 or 1/8 scale by a decoder of our own, so that one large
// photo can be decoded by several threads at once. libjpeg-turbo decodes the entropy-coded data in
// one pass in order, and that pass is most of the time of opening a camera photo.
//
// Without restart markers the coded blocks follow each other with nothing to find them by, so each
// thread guesses: it starts at a fixed bit of its share as if a block group (MCU) began there and
// notes where each of its groups starts. Huffman codes fall into step with the true decoding after a
// few blocks, so a short walk in order from the known start of each share finds the first group both
// agree on, and with it the true state (position, group number, DC values) at the end of the share.
// Every thread then decodes its share for real from that state. With restart markers the shares start
// at markers and no guessing is needed. The picture is the same whichever way it was split.
//
// Each block goes through the inverse DCT averaged over the output pixel it lands in, so a 1/2 scale
// picture is the full-size picture with each 2 x 2 square averaged; subsampled colour is brought to
// the output scale the same way, and never needs to be enlarged as long as the scale is at most 1/2.
//
// Anything this decoder does not take — progressive or arithmetic coding, 12-bit samples, several
// scans, sampling factors other than 1 and 2, RGB or CMYK colour, and any damage, however slight — is
// answered with nothing, and the caller uses libjpeg-turbo, with its tolerance and its messages.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"

namespace velmora::image::detail {
namespace {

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
int extend(std::uint32_t v, int s) {
  const auto value = static_cast<int>(v);
  return value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
}

bool build_huffman(Huffman& h, const std::uint8_t* counts, const std::uint8_t* symbols, std::size_t total) {
  h = Huffman{};
  std::copy_n(symbols, total, h.symbols.begin());
  std::int32_t code = 0;
  std::int32_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    h.offset[length] = index - code;
    for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index) {
      if (code >= (1 << length)) return false;  // more codes than the length can hold
      if (h.length_of[symbols[index]] == 0) {
        h.code_of[symbols[index]] = static_cast<std::uint16_t>(code);
        h.length_of[symbols[index]] = static_cast<std::uint8_t>(length);
      }
      if (length > kFastBits) continue;
      const int first = code << (kFastBits - length);
      const int last = (code + 1) << (kFastBits - length);
      const int symbol = symbols[index];
      const int run = symbol >> 4;
      const int size = symbol & 15;
      for (int e = first; e < last; ++e) {
        h.fast[static_cast<std::size_t>(e)] = static_cast<std::uint16_t>((length << 8) | symbol);
        if (size != 0 && length + size <= kFastBits) {
          const auto bits = static_cast<std::uint32_t>(e) >> (kFastBits - length - size) & ((1u << size) - 1);
          h.fast_ac[static_cast<std::size_t>(e)] = extend(bits, size) * 65536 + (run << 8) + length + size;
        }
      }
    }
    h.maxcode[length] = counts[length - 1] != 0 ? code - 1 : -1;
    code <<= 1;
  }
  h.defined = true;
  return true;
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
[[gnu::noinline]] int decode_long_symbol(const Huffman& h, std::uint32_t bits, int& length) {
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
int value_bits(std::uint32_t bits, int skip, int s) { return extend((bits << skip) >> (32 - s), s); }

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

// Weight of 1-D coefficient u in output sample x of n across 8: the inverse DCT's basis averaged
// over the 8 / n input samples the output covers.
double averaged_basis(int u, int x, int n) {
  const int span = 8 / n;
  const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0;
  double sum = 0;
  for (int i = x * span; i < (x + 1) * span; ++i) sum += std::cos((2 * i + 1) * u * std::numbers::pi / 16);
  return cu / 2 * sum / span;
}

std::vector<float> make_weights(int n) {
  std::vector<float> w(static_cast<std::size_t>(8 * n));
  for (int u = 0; u < 8; ++u) {
    for (int x = 0; x < n; ++x) w[static_cast<std::size_t>(u * n + x)] = static_cast<float>(averaged_basis(u, x, n));
  }
  return w;
}

// Separable: each coefficient adds to its row's NX outputs, then each row that has any adds to the
// block's NY x NX outputs. Blocks are sparse, so this skips most of the work of a full transform.
template <int NX, int NY>
void inverse_dct(const Component& comp, float dc, const Coefficient* coefs, int count, const float* quant, float* at,
                 int stride) {
  float rows[8][NX] = {};
  unsigned used = 1;
  for (int x = 0; x < NX; ++x) rows[0][x] = dc * comp.across[static_cast<std::size_t>(x)];
  for (int i = 0; i < count; ++i) {
    const int v = coefs[i].index >> 3;
    const int u = coefs[i].index & 7;
    const float value = static_cast<float>(coefs[i].value) * quant[coefs[i].index];
    const float* w = comp.across.data() + u * NX;
    for (int x = 0; x < NX; ++x) rows[v][x] += value * w[x];
    used |= 1u << v;
  }
  float out[NY][NX];
  for (int y = 0; y < NY; ++y) {
    for (int x = 0; x < NX; ++x) out[y][x] = 128.0f;
  }
  for (; used != 0; used &= used - 1) {
    const int v = std::countr_zero(used);
    const float* w = comp.down.data() + v * NY;
    for (int y = 0; y < NY; ++y) {
      for (int x = 0; x < NX; ++x) out[y][x] += w[y] * rows[v][x];
    }
  }
  for (int y = 0; y < NY; ++y) {
    for (int x = 0; x < NX; ++x) at[y * stride + x] = std::clamp(out[y][x], 0.0f, 255.0f);
  }
}

template <int NX>
auto pick_inverse_dct(int ny) -> decltype(&inverse_dct<NX, 1>) {
  switch (ny) {
    case 1: return &inverse_dct<NX, 1>;
    case 2: return &inverse_dct<NX, 2>;
    case 4: return &inverse_dct<NX, 4>;
    case 8: return &inverse_dct<NX, 8>;
    default: return nullptr;
  }
}

auto pick_inverse_dct(int nx, int ny) -> decltype(&inverse_dct<1, 1>) {
  switch (nx) {
    case 1: return pick_inverse_dct<1>(ny);
    case 2: return pick_inverse_dct<2>(ny);
    case 4: return pick_inverse_dct<4>(ny);
    case 8: return pick_inverse_dct<8>(ny);
    default: return nullptr;
  }
}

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

bool read_quant(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    const int precision = *p >> 4;
    const int id = *p & 15;
    ++p;
    const std::ptrdiff_t need = precision == 0 ? 64 : 128;
    if (precision > 1 || id > 3 || end - p < need) return false;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::uint32_t q = precision == 0 ? p[k] : be16(p + 2 * k);
      f.quant[static_cast<std::size_t>(id)][kZigzag[k]] = static_cast<float>(q);
    }
    f.quant_defined[static_cast<std::size_t>(id)] = true;
    p += need;
  }
  return true;
}

bool read_huffman(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    if (end - p < 17) return false;
    const int table_class = *p >> 4;
    const int id = *p & 15;
    if (table_class > 1 || id > 3) return false;
    std::size_t total = 0;
    for (int i = 1; i <= 16; ++i) total += p[i];
    if (total > 256 || static_cast<std::size_t>(end - p) < 17 + total) return false;
    Huffman& h = table_class == 0 ? f.dc[static_cast<std::size_t>(id)] : f.ac[static_cast<std::size_t>(id)];
    if (!build_huffman(h, p + 1, p + 17, total)) return false;
    p += 17 + total;
  }
  return true;
}

bool read_frame_header(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p < 6 || p[0] != 8) return false;  // 8-bit samples only
  f.height = be16(p + 1);
  f.width = be16(p + 3);
  const int count = p[5];
  if (f.width == 0 || f.height == 0 || (count != 1 && count != kMaxComponents) || end - p < 6 + 3 * count) return false;
  f.components.clear();
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* c = p + 6 + 3 * i;
    Component comp;
    comp.id = c[0];
    comp.h = c[1] >> 4;
    comp.v = c[1] & 15;
    comp.quant = c[2];
    if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4 || comp.quant > 3) return false;
    if (count == 1) {
      comp.h = comp.v = 1;  // one component is one block a group, whatever its factors
    } else if (comp.h > 2 || comp.v > 2) {
      return false;
    }
    f.components.push_back(std::move(comp));
  }
  return true;
}

// Puts the frame's components in the scan's order with their tables; the scan must hold them all.
bool read_scan_header(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  const int count = end > p ? p[0] : 0;
  if (count != static_cast<int>(f.components.size()) || end - p != 4 + 2 * count) return false;
  std::vector<Component> ordered;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* s = p + 1 + 2 * i;
    const auto found = std::ranges::find(f.components, int{s[0]}, &Component::id);
    if (found == f.components.end() || std::ranges::find(ordered, int{s[0]}, &Component::id) != ordered.end()) {
      return false;
    }
    Component comp = *found;
    comp.dc_table = s[1] >> 4;
    comp.ac_table = s[1] & 15;
    if (comp.dc_table > 3 || comp.ac_table > 3) return false;
    ordered.push_back(std::move(comp));
  }
  const std::uint8_t* spectral = p + 1 + 2 * count;
  if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) return false;  // a sequential scan
  f.components = std::move(ordered);
  return true;
}

// The headers up to the first scan, checked for what this decoder takes.
std::optional<Frame> read_headers(std::span<const std::uint8_t> jpeg) {
  const std::uint8_t* const begin = jpeg.data();
  const std::uint8_t* const end = begin + jpeg.size();
  if (jpeg.size() < 4 || begin[0] != 0xFF || begin[1] != 0xD8) return std::nullopt;
  Frame f;
  bool have_frame = false;
  bool jfif = false;
  bool adobe = false;
  bool adobe_rgb = false;
  const std::uint8_t* p = begin + 2;
  for (;;) {
    while (p < end && *p == 0xFF && p + 1 < end && p[1] == 0xFF) ++p;  // fill bytes
    if (end - p < 4 || p[0] != 0xFF) return std::nullopt;
    const std::uint8_t marker = p[1];
    const std::uint32_t length = be16(p + 2);
    if (length < 2 || static_cast<std::size_t>(end - p - 2) < length) return std::nullopt;
    const std::uint8_t* body = p + 4;
    const std::uint8_t* body_end = p + 2 + length;
    switch (marker) {
      case 0xC0:
      case 0xC1:
        if (have_frame || !read_frame_header(f, body, body_end)) return std::nullopt;
        f.height_at = static_cast<std::size_t>(body + 1 - begin);
        have_frame = true;
        break;
      case 0xC4:
        if (!read_huffman(f, body, body_end)) return std::nullopt;
        break;
      case 0xDB:
        if (!read_quant(f, body, body_end)) return std::nullopt;
        break;
      case 0xDD:
        if (length != 4) return std::nullopt;
        f.restart_interval = be16(body);
        break;
      case 0xE0:
        if (length >= 7 && std::memcmp(body, "JFIF", 5) == 0) jfif = true;
        break;
      case 0xEE:
        // Adobe's marker; a transform of 0 means the three components are RGB, not YCbCr.
        if (length >= 14 && std::memcmp(body, "Adobe", 5) == 0) {
          adobe = true;
          adobe_rgb = adobe_rgb || body[11] == 0;
        }
        break;
      case 0xDA: {
        if (!have_frame || !read_scan_header(f, body, body_end)) return std::nullopt;
        f.scan_start = static_cast<std::size_t>(body_end - begin);
        // RGB as libjpeg reads the colour space: by Adobe's transform, or without either marker by
        // the component names R, G and B.
        const auto named = [&f](int id) {
          return std::ranges::find(f.components, id, &Component::id) != f.components.end();
        };
        const bool rgb = adobe_rgb || (!jfif && !adobe && named('R') && named('G') && named('B'));
        if (rgb && f.components.size() == kMaxComponents) return std::nullopt;
        return f;
      }
      default:
        // Other frame types (progressive, lossless, arithmetic) and anything unexpected before the scan.
        if ((marker >= 0xC2 && marker <= 0xCF) || marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9)) {
          return std::nullopt;
        }
        break;  // application segments and comments
    }
    p = body_end;
  }
}

// The scan's coded data with its stuffed zero bytes and restart markers taken out, padded with zeros.
struct Entropy {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;  // of real data
  std::vector<std::uint64_t> interval_starts;  // byte offsets of each restart interval, the first at 0
};

// False unless the scan ends in the end-of-image marker (a second scan or a cut-short file).
bool read_entropy(std::span<const std::uint8_t> jpeg, std::size_t start, Entropy& e) {
  e.bytes.clear();
  e.bytes.reserve(jpeg.size() - start + kTailPadding);
  e.interval_starts.assign(1, 0);
  const std::uint8_t* p = jpeg.data() + start;
  const std::uint8_t* const end = jpeg.data() + jpeg.size();
  for (;;) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
    if (ff == nullptr) return false;
    e.bytes.insert(e.bytes.end(), p, ff);
    const std::uint8_t* next = ff + 1;
    while (next < end && *next == 0xFF) ++next;  // fill bytes before a marker
    if (next == end) return false;
    if (*next == 0x00 && next == ff + 1) {
      e.bytes.push_back(0xFF);
    } else if (*next >= 0xD0 && *next <= 0xD7) {
      e.interval_starts.push_back(e.bytes.size());
    } else {
      if (*next != 0xD9) return false;
      break;
    }
    p = next + 1;
  }
  e.bits = std::uint64_t{e.bytes.size()} * 8;
  e.bytes.resize(e.bytes.size() + kTailPadding, 0);
  return true;
}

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

struct Mark {
  std::uint64_t pos = 0;
  std::array<std::uint32_t, kMaxComponents> dc{};  // the guessing thread's own DC sums
};

// A guessing thread's block-group starts from bit `from` to the first at or after `until` (or the
// data's end); empty when no start it tried decodes that far.
std::vector<Mark> guess_marks(const Decoder& dec, const Entropy& e, std::uint64_t from, std::uint64_t until) {
  std::vector<Mark> marks;
  for (std::uint64_t start = from; start < from + kMaxGuesses && start < until; ++start) {
    marks.clear();
    State s;
    s.pos = start;
    for (;;) {
      marks.push_back({s.pos, s.dc});
      if (s.pos >= until || s.pos >= e.bits) return marks;
      if (!dec.skip_mcu(s)) break;
    }
    if (marks.size() >= kSettledMarks) break;
  }
  return {};
}

// The true state at the first block-group start at or after `until`, walking in order from the true
// state `s` until it meets a block-group start the guessing thread also reached (`marks`), from where
// that thread's decoding is the true one.
std::optional<State> walk_to(const Decoder& dec, State s, std::uint64_t until, const std::vector<Mark>& marks,
                             std::uint64_t mcus) {
  std::size_t j = 0;
  while (s.mcu < mcus && s.pos < until) {
    while (j < marks.size() && marks[j].pos < s.pos) ++j;
    if (j < marks.size() && marks[j].pos == s.pos) {
      const Mark& last = marks.back();
      s.mcu += marks.size() - 1 - j;
      for (std::size_t c = 0; c < s.dc.size(); ++c) s.dc[c] += last.dc[c] - marks[j].dc[c];
      s.pos = last.pos;
      return s;
    }
    if (!dec.skip_mcu(s)) return std::nullopt;
  }
  return s;
}

bool plan_layout(Frame& f, std::uint32_t d) {
  for (const Component& c : f.components) {
    f.hmax = std::max(f.hmax, c.h);
    f.vmax = std::max(f.vmax, c.v);
  }
  f.tile_w = 8 * f.hmax / static_cast<int>(d);
  f.tile_h = 8 * f.vmax / static_cast<int>(d);
  for (Component& c : f.components) {
    if (!f.quant_defined[static_cast<std::size_t>(c.quant)] || !f.dc[static_cast<std::size_t>(c.dc_table)].defined ||
        !f.ac[static_cast<std::size_t>(c.ac_table)].defined) {
      return false;
    }
    c.nx = f.tile_w / c.h;
    c.ny = f.tile_h / c.v;
    if (c.nx < 1 || c.ny < 1 || c.nx * c.h != f.tile_w || c.ny * c.v != f.tile_h) return false;
    c.across = make_weights(c.nx);
    c.down = make_weights(c.ny);
    c.inverse_dct = pick_inverse_dct(c.nx, c.ny);
    if (c.inverse_dct == nullptr) return false;
  }
  f.mcus_x = (f.width + 8 * static_cast<std::uint32_t>(f.hmax) - 1) / (8 * static_cast<std::uint32_t>(f.hmax));
  f.mcus_y = (f.height + 8 * static_cast<std::uint32_t>(f.vmax) - 1) / (8 * static_cast<std::uint32_t>(f.vmax));
  f.mcus = std::uint64_t{f.mcus_x} * f.mcus_y;
  return true;
}

// Block-group boundaries of the shares: `shares` + 1 states, the last at the end.
std::optional<std::vector<State>> plan_shares(const Frame& f, const Entropy& e, const Decoder& dec,
                                              std::size_t shares) {
  std::vector<State> bounds(shares + 1);
  bounds.back().mcu = f.mcus;
  if (f.restart_interval != 0) {
    const std::uint64_t intervals = e.interval_starts.size();
    if (intervals != (f.mcus + f.restart_interval - 1) / f.restart_interval) return std::nullopt;
    for (std::size_t i = 1; i < shares; ++i) {
      const std::uint64_t interval = intervals * i / shares;
      bounds[i].mcu = interval * f.restart_interval;
      bounds[i].pos = e.interval_starts[interval] * 8;
    }
    return bounds;
  }
  std::vector<std::uint64_t> starts(shares + 1);
  for (std::size_t i = 0; i <= shares; ++i) starts[i] = e.bits * i / shares;
  std::vector<std::vector<Mark>> marks(shares);
  tbb::parallel_for(std::size_t{0}, shares - 1,
                    [&](std::size_t i) { marks[i] = guess_marks(dec, e, starts[i], starts[i + 1]); });
  for (std::size_t i = 1; i < shares; ++i) {
    auto reached = walk_to(dec, bounds[i - 1], starts[i], marks[i - 1], f.mcus);
    if (!reached) return std::nullopt;
    bounds[i] = *reached;
    bounds[i].mcu = std::min(bounds[i].mcu, f.mcus);
  }
  return bounds;
}


// ---- libjpeg-turbo in bands -------------------------------------------------------------------------

// Writes entropy-coded bits, a zero byte stuffed after each 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // The low `n` bits of `bits` (n at most 32), first bit first.
  void put(std::uint32_t bits, int n) {
    acc_ = (acc_ << n) | (bits & ((std::uint64_t{1} << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      const auto byte = static_cast<std::uint8_t>(acc_ >> count_);
      out_.push_back(byte);
      if (byte == 0xFF) out_.push_back(0x00);
    }
  }
  // Bits [from, to) of the unstuffed data.
  void copy(const std::uint8_t* data, std::uint64_t from, std::uint64_t to) {
    BitReader in(data, from);
    for (; to - in.pos() >= 32; in.skip(32)) put(in.peek(), 32);
    const auto rest = static_cast<int>(to - in.pos());
    if (rest > 0) put(in.peek() >> (32 - rest), rest);
  }
  // The last byte filled with one bits, as the standard pads before a marker.
  void finish() {
    if (count_ > 0) put((1u << (8 - count_)) - 1, 8 - count_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

// Writes the block group at `s` with each component's DC predicted from zero, as at the start of a
// scan, its other bits as they are; the bit after the group, or nothing when a DC value has no code.
std::optional<std::uint64_t> write_first_mcu(const Frame& f, const Entropy& e, const State& s, BitWriter& out) {
  std::uint64_t pos = s.pos;
  for (std::size_t c = 0; c < f.components.size(); ++c) {
    const Component& comp = f.components[c];
    const Huffman& dc_table = f.dc[static_cast<std::size_t>(comp.dc_table)];
    const Huffman& ac_table = f.ac[static_cast<std::size_t>(comp.ac_table)];
    for (int b = 0; b < comp.h * comp.v; ++b) {
      BitReader in(e.bytes.data(), pos);
      std::uint32_t dc = 0;
      int count = 0;
      if (!decode_block<false>(in, dc_table, ac_table, dc, nullptr, count)) return std::nullopt;
      const std::uint64_t end = in.pos();
      if (b == 0) {
        const std::uint32_t bits = BitReader(e.bytes.data(), pos).peek();
        int length = 0;
        const int size = decode_symbol(dc_table, bits, length);
        const auto value = static_cast<std::int32_t>(s.dc[c] + dc);
        const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -std::int64_t{value} : value);
        const int category = std::bit_width(magnitude);
        if (category > 15 || dc_table.length_of[static_cast<std::size_t>(category)] == 0) return std::nullopt;
        out.put(dc_table.code_of[static_cast<std::size_t>(category)], dc_table.length_of[static_cast<std::size_t>(category)]);
        if (category > 0) out.put(static_cast<std::uint32_t>(value < 0 ? value - 1 : value), category);
        out.copy(e.bytes.data(), pos + static_cast<std::uint64_t>(length + size), end);
      } else {
        out.copy(e.bytes.data(), pos, end);
      }
      pos = end;
    }
  }
  return pos;
}

// Whether libjpeg-turbo decoding at 1/d brings every component to size within its block rows: it
// scales colour planes up in the inverse DCT where it can, and otherwise upsamples, which for
// vertical factors draws on the rows above and below.
bool rows_stand_alone(const Frame& f, std::uint32_t d) {
  const int smallest = 8 / static_cast<int>(d);
  for (const Component& c : f.components) {
    int size = smallest;
    while (size < 8 && (f.hmax * smallest) % (c.h * size * 2) == 0 && (f.vmax * smallest) % (c.v * size * 2) == 0) {
      size *= 2;
    }
    if (c.v * size != f.vmax * smallest) return false;
  }
  return true;
}


// Where a band of whole block-group rows starts in the coded data: without restart markers, the
// decoding state at its first group; with them, the file offset of the restart interval it starts.
struct BandStart {
  std::uint64_t mcu = 0;
  State state;
  std::size_t byte = 0;
};

// Band starts for a file without restart markers: the shares' boundaries found as our own decoder
// splits its work, each moved on to the next row's start.
std::optional<std::vector<BandStart>> bands_by_guessing(const Frame& f, const Entropy& e, const Decoder& dec,
                                                        std::size_t shares) {
  const auto bounds = plan_shares(f, e, dec, shares);
  if (!bounds) return std::nullopt;
  std::vector<BandStart> starts{BandStart{}};
  for (std::size_t i = 1; i < shares; ++i) {
    State s = (*bounds)[i];
    if (s.mcu < starts.back().mcu) s = starts.back().state;
    while (s.mcu % f.mcus_x != 0 && s.mcu < f.mcus) {
      if (!dec.skip_mcu(s)) return std::nullopt;
    }
    if (s.mcu > starts.back().mcu && s.mcu < f.mcus) starts.push_back({s.mcu, s, 0});
  }
  return starts;
}

// The coded data of a scan with restart markers: the offset of each interval's first byte, and of
// the marker (with any fill bytes) that ends it, the last ended by the end-of-image marker.
struct Intervals {
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;
};
std::optional<Intervals> find_intervals(std::span<const std::uint8_t> jpeg, std::size_t start) {
  Intervals found;
  found.begin.push_back(start);
  const std::uint8_t* const data = jpeg.data();
  std::size_t p = start;
  for (;;) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(data + p, 0xFF, jpeg.size() - p));
    if (ff == nullptr) return std::nullopt;
    std::size_t next = static_cast<std::size_t>(ff - data) + 1;
    if (next < jpeg.size() && data[next] == 0x00) {
      p = next + 1;
      continue;
    }
    while (next < jpeg.size() && data[next] == 0xFF) ++next;
    if (next == jpeg.size()) return std::nullopt;
    found.end.push_back(static_cast<std::size_t>(ff - data));
    if (data[next] == 0xD9) return found;
    if (data[next] < 0xD0 || data[next] > 0xD7) return std::nullopt;
    p = next + 1;
    found.begin.push_back(p);
  }
}

// Band starts for a file with restart markers: intervals that begin a row and whose number is a
// multiple of 8, so that a band's markers run from the first, as in a file of its own.
std::vector<BandStart> bands_at_markers(const Frame& f, const Intervals& intervals, std::size_t shares) {
  const std::uint64_t count = intervals.begin.size();
  const std::uint64_t per_row = f.mcus_x / std::gcd(std::uint64_t{f.restart_interval}, std::uint64_t{f.mcus_x});
  const std::uint64_t step = std::lcm(std::uint64_t{8}, per_row);
  std::vector<BandStart> starts{BandStart{0, {}, intervals.begin[0]}};
  for (std::size_t i = 1; i < shares; ++i) {
    const std::uint64_t k = (count * i / shares + step / 2) / step * step;
    if (k > starts.back().mcu / f.restart_interval && k < count) {
      starts.push_back({k * f.restart_interval, {}, intervals.begin[k]});
    }
  }
  return starts;
}

}  // namespace

std::optional<Image> decode_baseline_reduced(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares) {
  if (d != 2 && d != 4 && d != 8) return std::nullopt;
  auto frame = read_headers(jpeg);
  if (!frame || !plan_layout(*frame, d)) return std::nullopt;
  Entropy entropy;
  if (!read_entropy(jpeg, frame->scan_start, entropy)) return std::nullopt;
  const std::uint32_t width = (frame->width + d - 1) / d;
  const std::uint32_t height = (frame->height + d - 1) / d;
  const bool grey = frame->components.size() == 1;
  if (!check_pixel_budget(width, height, grey ? 1 : 3)) return std::nullopt;
  Image out = allocate_unchecked(width, height, grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  const Decoder dec(*frame, entropy, out);

  shares = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(shares, 1, std::max<std::uint64_t>(1, entropy.bits / kMinShareBits)));
  const auto bounds = plan_shares(*frame, entropy, dec, shares);
  if (!bounds) return std::nullopt;
  std::vector<char> decoded(shares, 0);
  tbb::parallel_for(std::size_t{0}, shares, [&](std::size_t i) {
    const State& from = (*bounds)[i];
    const State& to = (*bounds)[i + 1];
    const auto reached = dec.decode_span(from, to.mcu);
    // Each share must end where the next was found to begin.
    decoded[i] = static_cast<char>(reached && (to.mcu >= frame->mcus || frame->restart_interval != 0 ||
                                               reached->pos == to.pos));
  });
  if (std::ranges::find(decoded, 0) != decoded.end()) return std::nullopt;
  return out;
}

std::optional<Image> decode_turbo_in_bands(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares) {
  if (d != 2 && d != 4 && d != 8) return std::nullopt;
  auto frame = read_headers(jpeg);
  if (!frame || frame->width < 8 || !plan_layout(*frame, d) || !rows_stand_alone(*frame, d)) return std::nullopt;
  const std::uint32_t width = (frame->width + d - 1) / d;
  const std::uint32_t height = (frame->height + d - 1) / d;
  const bool grey = frame->components.size() == 1;
  if (!check_pixel_budget(width, height, grey ? 1 : 3)) return std::nullopt;
  Image out = allocate_unchecked(width, height, grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  const bool restarts = frame->restart_interval != 0;
  Entropy entropy;
  std::optional<Intervals> intervals;
  std::optional<std::vector<BandStart>> starts;
  const Decoder dec(*frame, entropy, out);
  if (restarts) {
    intervals = find_intervals(jpeg, frame->scan_start);
    if (!intervals || intervals->begin.size() != (frame->mcus + frame->restart_interval - 1) / frame->restart_interval) {
      return std::nullopt;
    }
    starts = bands_at_markers(*frame, *intervals, shares);
  } else {
    if (!read_entropy(jpeg, frame->scan_start, entropy)) return std::nullopt;
    shares = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(shares, 1, std::max<std::uint64_t>(1, entropy.bits / kMinShareBits)));
    starts = bands_by_guessing(*frame, entropy, dec, shares);
  }
  if (!starts || starts->size() < 2) return std::nullopt;
  const std::uint32_t row_pixels = 8 * static_cast<std::uint32_t>(frame->vmax);
  const std::span<const std::uint8_t> head = jpeg.first(frame->scan_start);
  std::vector<char> decoded(starts->size(), 0);
  tbb::parallel_for(std::size_t{0}, starts->size(), [&](std::size_t i) {
    const BandStart& start = (*starts)[i];
    const bool last = i + 1 == starts->size();
    const std::uint32_t end_row = last ? frame->mcus_y : static_cast<std::uint32_t>((*starts)[i + 1].mcu / frame->mcus_x);
    const std::uint32_t top = static_cast<std::uint32_t>(start.mcu / frame->mcus_x) * row_pixels;
    const std::uint32_t band_height = std::min(frame->height, end_row * row_pixels) - top;
    std::vector<std::uint8_t> band(head.begin(), head.end());
    band[frame->height_at] = static_cast<std::uint8_t>(band_height >> 8);
    band[frame->height_at + 1] = static_cast<std::uint8_t>(band_height);
    if (restarts) {
      const std::size_t end = last ? intervals->end.back()
                                   : intervals->end[(*starts)[i + 1].mcu / frame->restart_interval - 1];
      band.insert(band.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(start.byte),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
      const std::uint64_t end_bit = last ? entropy.bits : (*starts)[i + 1].state.pos;
      band.reserve(band.size() + (end_bit - start.state.pos) / 8 * 101 / 100 + 64);  // room for stuffed zeros
      BitWriter bits(band);
      const auto after = write_first_mcu(*frame, entropy, start.state, bits);
      if (!after) return;
      bits.copy(entropy.bytes.data(), *after, end_bit);
      bits.finish();
    }
    band.push_back(0xFF);
    band.push_back(0xD9);
    TjHandle tj(tjInitDecompress());
    const std::uint32_t rows = (band_height + d - 1) / d;
    decoded[i] = static_cast<char>(
        tj && tjDecompress2(tj.get(), band.data(), band.size(), out.row(top / d), static_cast<int>(out.width()),
                            static_cast<int>(out.stride()), static_cast<int>(rows), grey ? TJPF_GRAY : TJPF_RGB,
                            0) == 0);
  });
  if (std::ranges::find(decoded, 0) != decoded.end()) return std::nullopt;
  return out;
}

}  // namespace velmora::image::detail
