/*
 * Opens a compound file held in memory and lists its whole tree once, then serves single streams
 * by path on request. The libgsf objects sit in Handles, which the reader owns for its whole life,
 * and each read walks down again from the root. Child objects are held only while they are in use.
 * Failures come back as error text, never as exceptions of this code's own.
 */
#include "util/compound_file.hpp"

#include <gsf/gsf.h>

#include <utility>

namespace velmora::cfb {
namespace {

constexpr std::size_t kVersionOffset = 0x1A;

// Takes ownership of error. The message is copied before the free, because it belongs to the
// GError.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

struct ObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using InputPtr = std::unique_ptr<GsfInput, ObjectUnref>;

// The type test alone is not enough: libgsf also gives streams of a compound file the infile type,
// but with a child count of -1. An empty storage has 0 and still counts as one.
bool is_storage(GsfInput* child) {
  return GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
}

// Depth first, with one path shared by all levels: each child adds its name, is recorded, is
// descended into if it is a storage, and removes its name again. Skipping the pop would put later
// siblings under the wrong parent.
void list_entries(GsfInfile* storage, StreamPath& path, std::vector<CfbEntry>& out) {
  const int n = gsf_infile_num_children(storage);
  for (int i = 0; i < n; ++i) {
    const InputPtr child(gsf_infile_child_by_index(storage, i));
    if (!child) continue;
    const char* name = gsf_input_name(child.get());
    path.emplace_back(name != nullptr ? name : "");
    const bool dir = is_storage(child.get());
    out.push_back(CfbEntry{path, dir});
    if (dir) list_entries(GSF_INFILE(child.get()), path, out);
    path.pop_back();
  }
}

}  // namespace

std::string join_path(const StreamPath& path) {
  std::string joined;
  for (const std::string& part : path) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

// The field is two bytes, low byte first, so at least 28 bytes are needed; 04 00 gives 4. Any
// value other than 4 is reported as 3.
std::uint16_t compound_file_version(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kVersionOffset + 2) return 3;
  const auto version = static_cast<std::uint16_t>(bytes[kVersionOffset] | (bytes[kVersionOffset + 1] << 8));
  return version == 4 ? 4 : 3;
}

// ---- Reading ------------------------------------------------------------------------------------

struct CfbReader::Handles {
  GsfInput* source = nullptr;
  GsfInfile* root = nullptr;
  // Either pointer may still be null when open() gives up halfway.
  ~Handles() {
    if (root != nullptr) g_object_unref(root);
    if (source != nullptr) g_object_unref(source);
  }
};

CfbReader::CfbReader(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
CfbReader::CfbReader(CfbReader&&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete Handles, which the header only
// declares.
CfbReader::~CfbReader() = default;

Result<CfbReader> CfbReader::open(std::span<const std::uint8_t> bytes) {
  auto handles = std::make_unique<Handles>();
  // FALSE leaves the buffer with the caller: libgsf reads it in place and does not free it.
  handles->source = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
  if (handles->source == nullptr) return fail("cannot read the compound file from memory");
  GError* error = nullptr;
  handles->root = gsf_infile_msole_new(handles->source, &error);
  if (handles->root == nullptr) return fail(take_error(error, "not a compound file"));
  if (error != nullptr) g_error_free(error);
  CfbReader reader(std::move(handles));
  StreamPath path;
  list_entries(reader.handles_->root, path, reader.entries_);
  reader.major_version_ = compound_file_version(bytes);
  reader.file_size_ = bytes.size();
  return reader;
}

Result<std::vector<std::uint8_t>> CfbReader::read(const StreamPath& path) const {
  InputPtr holder;
  GsfInfile* storage = handles_->root;
  GsfInput* stream = nullptr;
  for (std::size_t i = 0; i < path.size(); ++i) {
    GsfInput* child = gsf_infile_child_by_name(storage, path[i].c_str());
    if (child == nullptr) return fail("no such stream: " + path[i]);
    // Releases the previous level only now, after the child has been opened from it. From here
    // holder keeps alive whatever storage or stream points to.
    holder.reset(child);
    if (i + 1 < path.size()) {
      if (!is_storage(child)) return fail("not a storage: " + path[i]);
      storage = GSF_INFILE(child);
    } else if (is_storage(child)) {
      return fail("not a stream: " + path[i]);
    } else {
      stream = child;
    }
  }
  // Only an empty path gets here without a stream, since the loop then never runs.
  if (stream == nullptr) return fail("no stream named");
  const gsf_off_t size = gsf_input_size(stream);
  // A directory entry may claim any size; no stream can hold more than the whole file.
  if (size < 0 || static_cast<std::uint64_t>(size) > file_size_) return fail("cannot read stream " + path.back());
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (size > 0 && gsf_input_read(stream, data.size(), data.data()) == nullptr) {
    return fail("cannot read stream " + path.back());
  }
  return data;
}

ClassId CfbReader::root_class_id() const {
  ClassId id{};
  gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(handles_->root), id.data());
  return id;
}

}  // namespace velmora::cfb
