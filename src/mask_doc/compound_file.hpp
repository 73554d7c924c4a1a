#pragma once
// Writing compound files (OLE structured storage) in memory, through libgsf: a new file of version 3
// (512-byte sectors) or 4 (4096-byte sectors). Reading is util/compound_file.hpp's, named here too.
// Error texts are libgsf's own.
#include <cstdint>
#include <memory>
#include <span>

#include "mask_doc/mask_doc.hpp"
#include "util/compound_file.hpp"

namespace velmora::mask_doc::detail {

using cfb::CfbEntry;
using cfb::CfbReader;
using cfb::ClassId;
using cfb::join_path;
using cfb::StreamPath;

class CfbWriter {
 public:
  static Result<CfbWriter> create(std::uint16_t major_version, const ClassId& root_class_id);
  CfbWriter(CfbWriter&&) noexcept;
  CfbWriter& operator=(CfbWriter&&) = delete;
  ~CfbWriter();

  // Entries are added parents first.
  Result<void> add_storage(const StreamPath& path);
  Result<void> add_stream(const StreamPath& path, std::span<const std::uint8_t> content);
  // Closes every storage and gives the file's bytes.
  Result<Bytes> finish();

 private:
  struct Handles;
  explicit CfbWriter(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace velmora::mask_doc::detail
