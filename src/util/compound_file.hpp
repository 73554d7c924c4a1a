#pragma once
// Reading compound files (OLE structured storage) in memory, through libgsf: the entries and whole
// streams. Error texts are libgsf's own. Writing stays with the one feature that writes them.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora::cfb {

using StreamPath = std::vector<std::string>;  // components below the root
using ClassId = std::array<std::uint8_t, 16>;

// The components joined by '/' ("BodyText/Section0").
std::string join_path(const StreamPath& path);

struct CfbEntry {
  StreamPath path;
  bool storage = false;
};

class CfbReader {
 public:
  // The bytes must outlive the reader.
  static Result<CfbReader> open(std::span<const std::uint8_t> bytes);
  CfbReader(CfbReader&&) noexcept;
  CfbReader& operator=(CfbReader&&) = delete;
  ~CfbReader();

  // Every storage and stream, each storage before the entries inside it; the root is not listed.
  const std::vector<CfbEntry>& entries() const { return entries_; }
  // The whole stream at `path`.
  Result<std::vector<std::uint8_t>> read(const StreamPath& path) const;
  ClassId root_class_id() const;
  // 3 or 4, from the header.
  std::uint16_t major_version() const { return major_version_; }

 private:
  struct Handles;
  explicit CfbReader(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
  std::vector<CfbEntry> entries_;
  std::uint16_t major_version_ = 3;
  std::uint64_t file_size_ = 0;
};

// The major version (3 or 4) of compound-file bytes, from the header; 3 when it cannot be read.
std::uint16_t compound_file_version(std::span<const std::uint8_t> bytes);

}  // namespace velmora::cfb
