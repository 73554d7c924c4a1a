#pragma once
// A read-only ZIP archive on a file, inflating each part under a byte limit counted while
// inflating (the directory's sizes are not trusted).
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace velmora::sheet {

class ZipParts {
 public:
  // None when the file is no ZIP archive at all.
  static std::optional<ZipParts> open(const std::filesystem::path& path);
  bool has(const std::string& name) const;
  // The part's bytes; fails with the reader's "too large" or "damaged" text.
  Result<std::string> read(const std::string& name, std::uint64_t limit) const;

 private:
  struct Close {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  explicit ZipParts(zip_t* archive) : archive_(archive) {}
  std::unique_ptr<zip_t, Close> archive_;
};

}  // namespace velmora::sheet
