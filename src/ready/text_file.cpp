// Plain-text files: the encoding decided from the bytes, then lines with trailing blanks trimmed.
// CP949 goes through iconv in one call over the whole buffer; an undecodable sequence becomes
// U+FFFD and decoding resumes after it.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "ready/ready.hpp"
#include "util/text.hpp"

namespace velmora::ready {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    text::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  if (i < bytes.size()) text::append_utf8(out, kReplacement);  // an odd last byte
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
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::string decode_cp949(std::string_view bytes) {
  const Converter converter("UTF-8", "CP949");
  if (!converter.ok()) return text::to_valid_utf8(bytes);  // no code page here: keep what reads
  std::string out;
  // Two CP949 bytes make at most three UTF-8 bytes; one byte (ASCII or a U+FFFD) at most three.
  out.resize(bytes.size() * 3 + 4);
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const; it only reads
  std::size_t in_left = bytes.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(converter.get(), &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // A lead byte whose follower is ASCII leaves that ASCII character to be read on its own.
    const auto lead = static_cast<unsigned char>(in[0]);
    const bool pair = errno == EILSEQ && in_left >= 2 && lead >= 0x81 && lead <= 0xFE &&
                      static_cast<unsigned char>(in[1]) >= 0x81 && static_cast<unsigned char>(in[1]) <= 0xFE;
    const std::size_t skip = pair ? 2 : 1;
    std::string mark;
    text::append_utf8(mark, kReplacement);
    for (char c : mark) {
      *dst++ = c;
      --out_left;
    }
    in += skip;
    in_left -= skip;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - out_left);
  return out;
}

std::string decode_text(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  if (bytes.starts_with(kUtf8Bom)) return text::to_valid_utf8(bytes.substr(kUtf8Bom.size()));
  if (bytes.starts_with(kUtf16LeBom)) return decode_utf16(bytes.substr(kUtf16LeBom.size()), true);
  if (bytes.starts_with(kUtf16BeBom)) return decode_utf16(bytes.substr(kUtf16BeBom.size()), false);
  return decode_cp949(bytes);
}

// The line without the white space at its end; valid UTF-8 in, so a scan from the back is safe.
std::string_view trim_end(std::string_view line) {
  while (!line.empty()) {
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const auto cp = text::next_code_point(line, pos);
    if (!cp || !text::is_white_space(*cp)) break;
    line.remove_suffix(line.size() - start);
  }
  return line;
}

}  // namespace

std::vector<std::string> text_file_paragraphs(std::string_view bytes) {
  const std::string decoded = decode_text(bytes);
  const std::string_view all(decoded);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos && start == all.size()) break;  // a final line feed ends the last line
    std::string_view line = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(trim_end(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace velmora::ready
