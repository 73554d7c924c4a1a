// The JPEG markers up to the scan, read for the reduced-scale decoder: quantisation and Huffman
// tables, the frame and scan headers, and the scan's coded data without stuffing and markers.
#include <algorithm>
#include <cstring>

#include "image/detail.hpp"
#include "image/jpeg_reduced.hpp"

namespace velmora::image::detail::reduced {

// Gives out codes in order of length, as the JPEG standard does: counts[0] is the number of 1-bit
// codes, and symbols lists their values in code order. total must be the sum of the sixteen counts
// and fit h.symbols; read_huffman checks both beforehand. On failure h is left half filled with
// defined not set.
bool build_huffman(Huffman& h, const std::uint8_t* counts, const std::uint8_t* symbols, std::size_t total) {
  h = Huffman{};
  std::copy_n(symbols, total, h.symbols.begin());
  std::int32_t code = 0;
  std::int32_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    // Adding offset[length] to a code of that length gives its index in symbols. With counts 0, 1,
    // 5 the 3-bit codes start at 2 and their symbols at index 1, so the offset is -1.
    h.offset[length] = index - code;
    for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index) {
      if (code >= (1 << length)) return false;  // more codes than the length can hold
      // A symbol listed twice keeps its first, shortest code for writing, while the tables for
      // reading still take both. A length of 0 marks a symbol without a code, which
      // write_first_mcu tests for.
      if (h.length_of[symbols[index]] == 0) {
        h.code_of[symbols[index]] = static_cast<std::uint16_t>(code);
        h.length_of[symbols[index]] = static_cast<std::uint8_t>(length);
      }
      if (length > kFastBits) continue;
      // Every kFastBits-bit value that begins with this code gets an entry: a code two bits
      // shorter than kFastBits fills four of them.
      const int first = code << (kFastBits - length);
      const int last = (code + 1) << (kFastBits - length);
      const int symbol = symbols[index];
      const int run = symbol >> 4;
      const int size = symbol & 15;
      for (int e = first; e < last; ++e) {
        h.fast[static_cast<std::size_t>(e)] = static_cast<std::uint16_t>((length << 8) | symbol);
        // Where the value's own bits also fit in the window, one lookup yields the whole
        // coefficient: value in the upper 16 bits, run in the next 8, bits used in the lowest 8. A
        // 4-bit code with run 1, size 2 and value 3 gives 3 * 65536 + 256 + 6. Multiplying keeps
        // this right for negative values too.
        if (size != 0 && length + size <= kFastBits) {
          const auto bits = static_cast<std::uint32_t>(e) >> (kFastBits - length - size) & ((1u << size) - 1);
          h.fast_ac[static_cast<std::size_t>(e)] = extend(bits, size) * 65536 + (run << 8) + length + size;
        }
      }
    }
    // A length without codes gets -1, below any code that could be read.
    h.maxcode[length] = counts[length - 1] != 0 ? code - 1 : -1;
    // The next length goes on from the following code with a zero bit appended, so no code is the
    // prefix of a longer one.
    code <<= 1;
  }
  h.defined = true;
  return true;
}

// One segment may hold several tables one after another, and a later table with the same id
// replaces the earlier one.
bool read_quant(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    const int precision = *p >> 4;
    const int id = *p & 15;
    ++p;
    const std::ptrdiff_t need = precision == 0 ? 64 : 128;
    // Checked before any value is read: the id indexes f.quant, and a table cut short by the
    // segment's end is refused.
    if (precision > 1 || id > 3 || end - p < need) return false;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::uint32_t q = precision == 0 ? p[k] : be16(p + 2 * k);
      // The file lists the values in zigzag order; kZigzag turns that into the position in the
      // block.
      f.quant[static_cast<std::size_t>(id)][kZigzag[k]] = static_cast<float>(q);
    }
    f.quant_defined[static_cast<std::size_t>(id)] = true;
    p += need;
  }
  return true;
}

bool read_huffman(Frame& f, const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    // One byte of class and id, then the sixteen counts.
    if (end - p < 17) return false;
    const int table_class = *p >> 4;
    const int id = *p & 15;
    if (table_class > 1 || id > 3) return false;
    std::size_t total = 0;
    for (int i = 1; i <= 16; ++i) total += p[i];
    // The sum bounds both the copy into the 256 symbols and the read from the segment, so it has
    // to be tested before build_huffman runs.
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
  // Each component takes three bytes after the first six, so a frame of three needs at least 15.
  if (f.width == 0 || f.height == 0 || (count != 1 && count != kMaxComponents) || end - p < 6 + 3 * count) return false;
  f.components.clear();
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* c = p + 6 + 3 * i;
    Component comp;
    comp.id = c[0];
    comp.h = c[1] >> 4;
    comp.v = c[1] & 15;
    comp.quant = c[2];
    // The quantisation table number must stay within the four that read_quant can fill.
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
  // The count byte, two bytes for each component and three closing bytes: 10 for three components.
  // An empty body counts as 0 and fails here, since an accepted frame has at least one component.
  if (count != static_cast<int>(f.components.size()) || end - p != 4 + 2 * count) return false;
  std::vector<Component> ordered;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* s = p + 1 + 2 * i;
    const auto found = std::ranges::find(f.components, int{s[0]}, &Component::id);
    // Each id must be in the frame and appear once. With the counts equal, the scan is then a
    // reordering of the frame's components.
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

// Walks the segments until the first scan header and returns there; running out of data before
// that, or a refused segment, gives nothing.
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
    // The length counts its own two bytes but not the marker, so a length of 4 leaves a body of
    // two bytes.
    if (length < 2 || static_cast<std::size_t>(end - p - 2) < length) return std::nullopt;
    const std::uint8_t* body = p + 4;
    const std::uint8_t* body_end = p + 2 + length;
    switch (marker) {
      case 0xC0:
      case 0xC1:
        if (have_frame || !read_frame_header(f, body, body_end)) return std::nullopt;
        // The height follows the one-byte sample precision. decode_turbo_in_bands overwrites these
        // two bytes with each band's own height.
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
        // Seven is the two length bytes and the five compared, the closing zero of the string
        // among them.
        if (length >= 7 && std::memcmp(body, "JFIF", 5) == 0) jfif = true;
        break;
      case 0xEE:
        // Adobe's marker; a transform of 0 means the three components are RGB, not YCbCr.
        if (length >= 14 && std::memcmp(body, "Adobe", 5) == 0) {
          adobe = true;
          // body[11] is the last byte that a length of 14 covers.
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

// Needs start to lie within jpeg. The bytes 12 FF 00 34 FF D0 56 FF D9 become 12 FF 34 56, with
// interval starts 0 and 3 and 32 bits. Data that does not finish with the end-of-image marker is
// refused.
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
    // A zero counts as stuffing only straight after the first 0xFF; after fill bytes it is refused
    // below.
    if (*next == 0x00 && next == ff + 1) {
      e.bytes.push_back(0xFF);
    } else if (*next >= 0xD0 && *next <= 0xD7) {
      // The offset is in the unstuffed bytes, not in the file, and the marker itself is dropped.
      e.interval_starts.push_back(e.bytes.size());
    } else {
      // Another scan or table after this one ends up here, so only files with a single scan pass.
      if (*next != 0xD9) return false;
      break;
    }
    p = next + 1;
  }
  // Taken before the padding is added, so that the padding never counts as coded data.
  e.bits = std::uint64_t{e.bytes.size()} * 8;
  e.bytes.resize(e.bytes.size() + kTailPadding, 0);
  return true;
}

}  // namespace velmora::image::detail::reduced
