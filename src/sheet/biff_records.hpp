#pragma once
// The records of an XLS workbook stream (BIFF5 and BIFF8): a 2-byte id, a 2-byte length and that
// many bytes. Every read is checked against the end of what it reads from: a record running past
// the stream is an error, a field running past its record reads as zero and marks the reader spent.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora::sheet::detail {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::uint16_t kContinueRecord = 0x003C;

struct BiffRecord {
  std::uint16_t id = 0;
  ByteSpan body;
};

class RecordReader {
 public:
  RecordReader(ByteSpan stream, std::size_t offset) : stream_(stream), pos_(offset) {}
  // The next record; none at the end of the stream (or in fewer bytes than a record header).
  Result<std::optional<BiffRecord>> next();
  // The bodies of the CONTINUE records that follow, taken from the stream.
  std::vector<ByteSpan> continues();

 private:
  ByteSpan stream_;
  std::size_t pos_;
};

// 8-bit text of a Windows code page (BIFF5 strings) as UTF-8; a byte the code page cannot read
// becomes U+FFFD. One converter per thread.
class CodepageText {
 public:
  explicit CodepageText(std::uint16_t codepage);
  ~CodepageText();
  CodepageText(const CodepageText&) = delete;
  CodepageText& operator=(const CodepageText&) = delete;
  std::string operator()(ByteSpan bytes);

 private:
  iconv_t cd_;
};

// Little-endian fields of a record and the CONTINUE records after it, read across their borders.
class FieldReader {
 public:
  explicit FieldReader(ByteSpan body) : parts_{body} {}
  explicit FieldReader(std::vector<ByteSpan> parts) : parts_(std::move(parts)) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  double f64();
  void skip(std::size_t n);
  // False once a read ran past the end.
  bool ok() const { return ok_; }
  bool at_end();

  // BIFF8 strings: `count` characters after a flag byte (8- or 16-bit characters, rich-text runs,
  // extended data; the runs and data are skipped). Characters split at a CONTINUE border go on
  // after a flag byte of their own.
  std::optional<std::string> unicode_chars(std::size_t count);
  // BIFF5 strings: `count` bytes in the workbook's code page.
  std::optional<std::string> codepage_chars(std::size_t count, CodepageText& convert);

 private:
  bool read(std::uint8_t* out, std::size_t n);
  // The bytes left in the current part, moving on to the next part when this one is used up.
  std::size_t available();
  std::vector<ByteSpan> parts_;
  std::size_t part_ = 0, pos_ = 0;
  bool ok_ = true;
};

}  // namespace velmora::sheet::detail
