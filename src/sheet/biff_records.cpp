/*
 * Takes a BIFF stream apart in layers. RecordReader cuts it into records, FieldReader reads fields
 * and strings from a body and its CONTINUE parts, and CodepageText turns 8-bit strings into UTF-8.
 * continues() starts at the current position, so it has to follow directly on the next() that gave
 * the record. Bodies are spans into the stream, whose bytes must outlive them. A FieldReader that
 * has run out stays not ok, so a caller may read several fields and check ok() once.
 */
#include "sheet/biff_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "sheet/sheet.hpp"
#include "util/text.hpp"

namespace velmora::sheet::detail {

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::uint8_t kWideChars = 0x01, kExtData = 0x04, kRichRuns = 0x08;
constexpr std::size_t kRunBytes = 4;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// iconv's name of a code page a CODEPAGE record names.
std::string iconv_name(std::uint16_t codepage) {
  switch (codepage) {
    case 367:
      return "ASCII";
    case 1361:
      return "JOHAB";
    case 10000:
    case 32768:
      return "MACINTOSH";
    case 32769:
      return "CP1252";
    default:
      // Other pages go by number: 949 becomes "CP949".
      return fmt::format("CP{}", codepage);
  }
}

}  // namespace

Result<std::optional<BiffRecord>> RecordReader::next() {
  // The position is tested first because the sizes are unsigned: with an offset past the end the
  // subtraction would wrap to a huge number.
  if (pos_ > stream_.size() || stream_.size() - pos_ < kHeaderBytes) return std::optional<BiffRecord>{};
  const std::uint16_t id = le16(stream_.data() + pos_);
  const std::size_t length = le16(stream_.data() + pos_ + 2);
  // On failure the position does not move, so calling again reports the same record.
  if (stream_.size() - pos_ - kHeaderBytes < length) {
    return fail(fmt::format(kDamaged, fmt::format("레코드 0x{:04X} 가 {} 바이트로 스트림 끝을 넘습니다", id, length)));
  }
  const BiffRecord record{id, stream_.subspan(pos_ + kHeaderBytes, length)};
  pos_ += kHeaderBytes + length;
  return std::optional<BiffRecord>(record);
}

std::vector<ByteSpan> RecordReader::continues() {
  std::vector<ByteSpan> parts;
  while (pos_ <= stream_.size() && stream_.size() - pos_ >= kHeaderBytes &&
         le16(stream_.data() + pos_) == kContinueRecord) {
    const std::size_t length = le16(stream_.data() + pos_ + 2);
    if (stream_.size() - pos_ - kHeaderBytes < length) break;  // next() reports it
    parts.push_back(stream_.subspan(pos_ + kHeaderBytes, length));
    pos_ += kHeaderBytes + length;
  }
  return parts;
}

CodepageText::CodepageText(std::uint16_t codepage) : cd_(iconv_open("UTF-8", iconv_name(codepage).c_str())) {
  // A code page iconv does not know reads as the commonest one.
  if (cd_ == kNoConverter) cd_ = iconv_open("UTF-8", "CP1252");
}

CodepageText::~CodepageText() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

std::string CodepageText::operator()(ByteSpan bytes) {
  // Bytes below 0x80 are taken as ASCII whatever the code page, which spares the converter; empty
  // input also returns here.
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; })) {
    return std::string(bytes.begin(), bytes.end());
  }
  constexpr std::size_t kMaxUtf8PerByte = 4;
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  // Four output bytes per input byte also leave room for the three of U+FFFD when a single byte is
  // bad.
  std::string out(bytes.size() * kMaxUtf8PerByte, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));  // iconv only reads it
  std::size_t in_left = bytes.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  // Puts the converter back in its initial state, since one converter serves many strings and the
  // last may have ended in an error.
  if (cd_ != kNoConverter) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (cd_ != kNoConverter) {
      // iconv moves the pointers and counts past what it converted even when it fails, so after an
      // error `in` stands at the offending byte.
      if (iconv(cd_, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) break;
    }
    // A byte the code page cannot read (or no converter at all): U+FFFD, and on past it.
    std::memcpy(dst, kReplacement, 3);
    dst += 3;
    out_left -= 3;
    ++in;
    --in_left;
  }
  out.resize(out.size() - out_left);
  return out;
}

// The loop also steps over empty parts, so 0 means that all parts are used up.
std::size_t FieldReader::available() {
  while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
    ++part_;
    pos_ = 0;
  }
  return part_ < parts_.size() ? parts_[part_].size() - pos_ : 0;
}

// When the parts run out, bytes already read stay and the rest become zero: a u32 with only 01 02
// left gives 0x0201.
bool FieldReader::read(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const std::size_t here = available();
    if (here == 0) {
      ok_ = false;
      std::memset(out, 0, n);
      return false;
    }
    const std::size_t take = std::min(n, here);
    std::memcpy(out, parts_[part_].data() + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

std::uint8_t FieldReader::u8() {
  std::uint8_t b = 0;
  read(&b, 1);
  return b;
}

std::uint16_t FieldReader::u16() {
  std::uint8_t b[2];
  read(b, 2);
  return le16(b);
}

std::uint32_t FieldReader::u32() {
  std::uint8_t b[4];
  read(b, 4);
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The low half is read in its own statement because C++ does not fix the order in which the
// operands of | are evaluated.
std::uint64_t FieldReader::u64() {
  const std::uint64_t low = u32();
  return low | (static_cast<std::uint64_t>(u32()) << 32);
}

double FieldReader::f64() { return std::bit_cast<double>(u64()); }

void FieldReader::skip(std::size_t n) {
  while (n > 0) {
    const std::size_t here = available();
    if (here == 0) {
      ok_ = false;
      return;
    }
    const std::size_t take = std::min(n, here);
    pos_ += take;
    n -= take;
  }
}

bool FieldReader::at_end() { return available() == 0; }

// The run count and data size stand before the characters, the runs and data after them. Flags
// 0x09 mean 16-bit characters and a 2-byte run count, with 4 bytes per run to skip at the end.
std::optional<std::string> FieldReader::unicode_chars(std::size_t count) {
  const std::uint8_t flags = u8();
  const std::size_t runs = (flags & kRichRuns) != 0 ? u16() : 0;
  const std::size_t ext = (flags & kExtData) != 0 ? u32() : 0;
  bool wide = (flags & kWideChars) != 0;
  std::u16string units;
  units.reserve(count);
  while (ok_ && units.size() < count) {
    // available() would step into the next part unnoticed, and its flag byte would then be read as
    // a character.
    const std::size_t here = part_ < parts_.size() ? parts_[part_].size() - std::min(pos_, parts_[part_].size()) : 0;
    if (here == 0) {
      // The characters go on in the next CONTINUE record, after a flag byte of their own.
      if (part_ + 1 >= parts_.size()) {
        ok_ = false;
        break;
      }
      ++part_;
      pos_ = 0;
      wide = (u8() & kWideChars) != 0;
      continue;
    }
    const std::size_t width = wide ? 2 : 1;
    const std::size_t take = std::min(count - units.size(), here / width);
    if (take == 0) {  // half a 16-bit character before the border
      ok_ = false;
      break;
    }
    const std::uint8_t* p = parts_[part_].data() + pos_;
    for (std::size_t i = 0; i < take; ++i) units.push_back(wide ? le16(p + 2 * i) : p[i]);
    pos_ += take * width;
  }
  // Leaves the reader at the field after the string. These bytes cross borders without a flag
  // byte.
  skip(runs * kRunBytes + ext);
  if (!ok_) return std::nullopt;
  return text::utf16_to_utf8(units);
}

// Unlike unicode_chars, the bytes run on over a border with no flag byte between.
std::optional<std::string> FieldReader::codepage_chars(std::size_t count, CodepageText& convert) {
  std::vector<std::uint8_t> bytes(count);  // a 16-bit count at most
  if (!read(bytes.data(), bytes.size())) return std::nullopt;
  return convert(bytes);
}

}  // namespace velmora::sheet::detail
