// A large baseline JPEG decoded by libjpeg-turbo itself in bands over the thread pool: each band is
// a JPEG of its own, the file's headers with the band's height and the coded data of its rows. With
// restart markers the bands start at markers; without, at the row starts the reduced-scale decoder
// finds for its own shares, the first block group of each band written again with its DC
// predicted from zero, as at the start of a scan.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"
#include "image/jpeg_reduced.hpp"

namespace velmora::image::detail {
namespace reduced {
namespace {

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
}  // namespace reduced

std::optional<Image> decode_turbo_in_bands(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares) {
  using namespace reduced;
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
