#pragma once
// An owner of one libzip archive opened over bytes in memory, with the few operations the HWPX
// reader and rewriter need. Error texts are libzip's own.
#include <zip.h>

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwp/doc_text.hpp"

namespace velmora::hwp::detail {

class ZipArchive {
 public:
  // Read-only, or writable: changes are written into a new buffer by `finish`. The bytes must
  // outlive the archive.
  static Result<ZipArchive> open(std::span<const std::uint8_t> bytes, bool writable);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ZipArchive(const ZipArchive&) = delete;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // The name as stored in the archive, with no conversion.
  std::string_view name(std::uint64_t index) const;
  std::uint16_t compression_method(std::uint64_t index) const;

  struct ReadError {
    enum class Kind : std::uint8_t { Open, Read, TooLarge } kind = Kind::Read;
    std::string text;  // libzip's
  };
  // The entry inflated and CRC-checked; more than `limit` bytes is refused as TooLarge while
  // inflating.
  Result<std::string, ReadError> read(std::uint64_t index, std::uint64_t limit) const;

  // Gives the entry new content, written with `method` (stored or deflated), the earliest DOS time
  // and no attributes, extra fields or comment.
  Result<void> replace(std::uint64_t index, std::string content, std::uint16_t method);

  // Writes the archive with its changes (central directory order kept) and gives its bytes.
  Result<Bytes> finish();

  struct Memory;  // the bytes read and the bytes written, behind one libzip source

 private:
  ZipArchive(zip_t* archive, std::unique_ptr<Memory> memory);
  zip_t* archive_ = nullptr;
  std::unique_ptr<Memory> memory_;
  std::list<std::string> contents_;  // replacement bytes, referenced by libzip until close
};

}  // namespace velmora::hwp::detail
