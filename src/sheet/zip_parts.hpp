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

// One part as it inflates, piece by piece, under a byte limit and with the errors of
// `ZipParts::read`.
class PartStream {
 public:
  // Fills up to `size` bytes; 0 at the part's end.
  Result<std::size_t> read_some(char* out, std::size_t size);

 private:
  friend class ZipParts;
  struct Close {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  PartStream(zip_file_t* file, std::string name, std::uint64_t limit)
      : file_(file), name_(std::move(name)), limit_(limit) {}
  std::unique_ptr<zip_file_t, Close> file_;
  std::string name_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
};

class ZipParts {
 public:
  // None when the file is no ZIP archive at all.
  static std::optional<ZipParts> open(const std::filesystem::path& path);
  bool has(const std::string& name) const;
  // The part's bytes; fails with the reader's "too large" or "damaged" text.
  Result<std::string> read(const std::string& name, std::uint64_t limit) const;
  Result<PartStream> stream(const std::string& name, std::uint64_t limit) const;

 private:
  struct Close {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  Result<zip_file_t*> open_part(const std::string& name) const;
  explicit ZipParts(zip_t* archive) : archive_(archive) {}
  std::unique_ptr<zip_t, Close> archive_;
};

}  // namespace velmora::sheet
