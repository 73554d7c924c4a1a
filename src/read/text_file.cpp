// Plain-text files: the encoding decided from the bytes, then lines with trailing blanks trimmed.
// CP949 is decoded by iconv's own mapping, asked once per byte pair; an undecodable sequence becomes
// U+FFFD and decoding resumes after it.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "read/read.hpp"
#include "util/text.hpp"

namespace velmora::read {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    units[k] = static_cast<char16_t>(little_endian ? a | (b << 8) : (a << 8) | b);
  }
  std::string out = text::utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) text::append_utf8(out, kReplacement);  // an odd last byte
  return out;
}

// Owns an iconv descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The one character the bytes make whole, or 0 when they make none or more than one.
  char32_t one_char(std::string_view bytes) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    unsigned char out[8] = {};
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const; it only reads
    std::size_t in_left = bytes.size();
    char* dst = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    if (iconv(cd_, &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        out_left != sizeof out - 4) {
      return 0;
    }
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
  }

 private:
  iconv_t cd_;
};

constexpr unsigned kLeadFirst = 0x81;
constexpr unsigned kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x41;
constexpr unsigned kTrailLast = 0xFE;
constexpr std::size_t kTrails = kTrailLast - kTrailFirst + 1;

// CP949 as iconv maps it, asked once per byte and byte pair and kept: a whole file through iconv
// costs more than the rest of the reading together. 0 marks what does not decode.
struct Cp949Table {
  std::vector<char32_t> pairs;  // (lead - 0x81) * kTrails + (trail - 0x41)
  std::array<char32_t, 128> high{};  // single bytes 0x80..0xFF
};

std::optional<Cp949Table> build_cp949_table() {
  const Converter converter("UTF-32LE", "CP949");
  if (!converter.ok()) return std::nullopt;
  Cp949Table table;
  table.pairs.assign((kLeadLast - kLeadFirst + 1) * kTrails, 0);
  for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
    for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      table.pairs[(lead - kLeadFirst) * kTrails + (trail - kTrailFirst)] = converter.one_char({pair, 2});
    }
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char one = static_cast<char>(b);
    table.high[b - 0x80] = converter.one_char({&one, 1});
  }
  return table;
}

const Cp949Table* cp949_table() {
  static const std::optional<Cp949Table> table = build_cp949_table();
  return table ? &*table : nullptr;
}

bool in_range(unsigned char b, unsigned first, unsigned last) { return b >= first && b <= last; }

// The code page's characters all lie in the BMP; one append per character keeps the loop short.
void append_bmp(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    text::append_utf8(out, cp);
    return;
  }
  char buf[3];
  std::size_t n = 0;
  if (cp < 0x80) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(buf, n);
}

std::string decode_cp949(std::string_view bytes) {
  const Cp949Table* table = cp949_table();
  if (table == nullptr) return text::to_valid_utf8(bytes);  // no code page here: keep what reads
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t ascii = i;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    out.append(bytes.data() + i, ascii - i);
    i = ascii;
    if (i == bytes.size()) break;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const bool has_trail = i + 1 < bytes.size();
    const auto trail = has_trail ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (has_trail && in_range(lead, kLeadFirst, kLeadLast) && in_range(trail, kTrailFirst, kTrailLast)) {
      if (const char32_t cp = table->pairs[(lead - kLeadFirst) * kTrails + (trail - kTrailFirst)]) {
        append_bmp(out, cp);
        i += 2;
        continue;
      }
    }
    if (const char32_t cp = table->high[lead - 0x80]) {
      append_bmp(out, cp);
      ++i;
      continue;
    }
    // An unknown pair is one mark; a lead before an ASCII character leaves that character be.
    const bool pair = has_trail && in_range(lead, kLeadFirst, kLeadLast) && in_range(trail, 0x81, kTrailLast);
    append_bmp(out, kReplacement);
    i += pair ? 2 : 1;
  }
  return out;
}

std::string decode_text(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  if (bytes.starts_with(kUtf8Bom)) return text::to_valid_utf8(bytes.substr(kUtf8Bom.size()));
  if (bytes.starts_with(kUtf16LeBom)) return decode_utf16(bytes.substr(kUtf16LeBom.size()), true);
  if (bytes.starts_with(kUtf16BeBom)) return decode_utf16(bytes.substr(kUtf16BeBom.size()), false);
  return decode_cp949(bytes);
}

}  // namespace

std::string readable_name(std::string_view bytes) {
  // Each part of a path on its own: a folder named in UTF-8 may hold a file named in CP949.
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t slash = bytes.find('/', from);
    const std::string_view part = bytes.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    out += text::is_valid_utf8(part) ? std::string(part) : decode_cp949(part);
    if (slash == std::string_view::npos) return out;
    out += '/';
    from = slash + 1;
  }
}

std::vector<std::string> text_file_paragraphs(std::string_view bytes) {
  const std::string decoded = decode_text(bytes);
  const std::string_view all(decoded);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {  // a final line end opens no further line
    // A line ends at a line feed, a carriage return and line feed, or a carriage return alone (files
    // saved the old Macintosh way): read as one line, such a file would be one paragraph.
    const std::size_t end = all.find_first_of("\r\n", start);
    lines.emplace_back(text::trim_end(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + (all.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return lines;
}

}  // namespace velmora::read
