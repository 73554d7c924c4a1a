/*
 * Builds a compound file in memory through libgsf. Creation opens a memory sink and a root on it,
 * storages stay open so that later entries can find their parent, and each stream is written and
 * closed at once. Finishing closes what is still open and copies the bytes out, so it comes last.
 * The handles are owned in one place, which releases them whether or not the file was finished.
 */
#include "mask_doc/compound_file.hpp"

#include <gsf/gsf.h>

#include <utility>

namespace velmora::mask_doc::detail {
namespace {

constexpr std::uint32_t kSmallSector = 512;
constexpr std::uint32_t kLargeSector = 4096;
constexpr std::uint32_t kMiniSector = 64;

}  // namespace

struct CfbWriter::Handles {
  GsfOutput* sink = nullptr;
  GsfOutfile* root = nullptr;
  // A storage is added only after its parent, so walking this list backwards closes children
  // before the storage that holds them.
  std::vector<std::pair<StreamPath, GsfOutfile*>> storages;  // creation order, closed in reverse
  // Set by finish(), after which the destructor only drops references and closes nothing twice.
  bool closed = false;
  ~Handles() {
    for (auto it = storages.rbegin(); it != storages.rend(); ++it) {
      if (!closed) gsf_output_close(GSF_OUTPUT(it->second));
      g_object_unref(it->second);
    }
    if (root != nullptr) {
      if (!closed) gsf_output_close(GSF_OUTPUT(root));
      g_object_unref(root);
    }
    if (sink != nullptr) g_object_unref(sink);
  }
  // Paths of one name belong to the root; {"A", "B"} looks for the storage added as {"A"}. Null
  // means that parent was never added.
  GsfOutfile* parent_of(const StreamPath& path) const {
    if (path.size() <= 1) return root;
    const StreamPath parent(path.begin(), path.end() - 1);
    for (const auto& [p, storage] : storages) {
      if (p == parent) return storage;
    }
    return nullptr;
  }
};

CfbWriter::CfbWriter(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defined here, where Handles is complete, because unique_ptr needs the full type to delete it.
CfbWriter::CfbWriter(CfbWriter&&) noexcept = default;
CfbWriter::~CfbWriter() = default;

Result<CfbWriter> CfbWriter::create(std::uint16_t major_version, const ClassId& root_class_id) {
  auto handles = std::make_unique<Handles>();
  handles->sink = gsf_output_memory_new();
  if (handles->sink == nullptr) return fail("cannot create the output buffer");
  // Any version other than 4 gets 512-byte sectors.
  const std::uint32_t sector = major_version == 4 ? kLargeSector : kSmallSector;
  handles->root = gsf_outfile_msole_new_full(handles->sink, sector, kMiniSector);
  if (handles->root == nullptr) return fail("cannot create the compound file");
  if (!gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(handles->root), root_class_id.data())) {
    return fail("cannot set the class id");
  }
  return CfbWriter(std::move(handles));
}

Result<void> CfbWriter::add_storage(const StreamPath& path) {
  GsfOutfile* parent = handles_->parent_of(path);
  // parent_of gives the root for an empty path, so the empty check is what keeps path.back() below
  // valid.
  if (parent == nullptr || path.empty()) return fail("storage without parent");
  GsfOutput* child = gsf_outfile_new_child(parent, path.back().c_str(), TRUE);
  if (child == nullptr) return fail("cannot create storage " + path.back());
  handles_->storages.emplace_back(path, GSF_OUTFILE(child));
  return ok();
}

Result<void> CfbWriter::add_stream(const StreamPath& path, std::span<const std::uint8_t> content) {
  GsfOutfile* parent = handles_->parent_of(path);
  if (parent == nullptr || path.empty()) return fail("stream without parent");
  GsfOutput* child = gsf_outfile_new_child(parent, path.back().c_str(), FALSE);
  if (child == nullptr) return fail("cannot create stream " + path.back());
  // An empty stream skips the write but still gets its entry in the file.
  const bool written = content.empty() || gsf_output_write(child, content.size(), content.data());
  const bool closed = gsf_output_close(child);
  std::string error;
  if (!written || !closed) {
    const GError* e = gsf_output_error(child);
    // Copied into a string because the message belongs to the child, which is released before the
    // error is returned.
    error = e != nullptr && e->message != nullptr ? e->message : "cannot write stream " + path.back();
  }
  g_object_unref(child);
  if (!error.empty()) return fail(error);
  return ok();
}

Result<Bytes> CfbWriter::finish() {
  Handles& h = *handles_;
  bool closed = true;
  for (auto it = h.storages.rbegin(); it != h.storages.rend(); ++it) {
    // The close stands left of && so that it runs for every storage, even after an earlier one
    // failed.
    closed = gsf_output_close(GSF_OUTPUT(it->second)) && closed;
  }
  // Closing the root also closes the sink.
  closed = gsf_output_close(GSF_OUTPUT(h.root)) && closed;
  // Set even when a close failed, so the destructor does not try again.
  h.closed = true;
  if (!closed) {
    const GError* e = gsf_output_error(GSF_OUTPUT(h.root));
    return fail(e != nullptr && e->message != nullptr ? e->message : "cannot write the compound file");
  }
  const auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(h.sink));
  const gsf_off_t size = gsf_output_size(h.sink);
  if (size < 0) return fail("cannot write the compound file");
  // The buffer belongs to the sink; the copy stays valid after the writer is gone.
  return Bytes(data, data + size);
}

}  // namespace velmora::mask_doc::detail
