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
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"
#include "image/jpeg_reduced.hpp"

namespace velmora::image::detail {
namespace reduced {
namespace {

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

}  // namespace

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

}  // namespace reduced

std::optional<Image> decode_baseline_reduced(std::span<const std::uint8_t> jpeg, std::uint32_t d, std::size_t shares) {
  using namespace reduced;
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

}  // namespace velmora::image::detail
