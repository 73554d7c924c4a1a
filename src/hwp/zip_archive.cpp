/*
 * Backs a libzip archive with memory: reads come from the caller's span, and the rewritten archive
 * grows in a separate buffer. Opening an archive builds a Memory and hands its callback to libzip
 * as a source, so libzip's reading, seeking and writing all arrive as commands in one switch.
 * Replacements are only queued on the archive; the output is produced when finish closes it. A
 * successful finish clears the archive pointer, so it has to be the last operation.
 */
#include "hwp/zip_archive.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/zip_read.hpp"

namespace velmora::hwp::detail {
namespace {

// The message belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// 1980-01-01 00:00:00 as a DOS date and time.
constexpr std::uint16_t kEarliestDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kEarliestDosTime = 0;
constexpr std::size_t kReadChunk = 256 * 1024;
// Replaced parts are deflated at the level ZIP tools use by default.
constexpr zip_uint32_t kDeflateLevel = 6;

}  // namespace

// The archive is read from the caller's bytes and written into one growing buffer, so the copy is
// made once, without the fragments and the read-back of libzip's own buffer source.
struct ZipArchive::Memory {
  std::span<const std::uint8_t> in;
  std::uint64_t read_at = 0;
  Bytes out;
  std::uint64_t write_at = 0;
  // Filled when a command fails with -1; libzip then fetches the details through ZIP_SOURCE_ERROR.
  zip_error_t error;

  Memory() { zip_error_init(&error); }
  ~Memory() { zip_error_fini(&error); }
  // libzip holds this object's address as the callback state, so a copy would not be the object it
  // calls.
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<Memory*>(state)->handle(data, length, command);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        read_at = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // With 10 bytes in, read_at 8 and length 4, this gives 2; at the end it gives 0, which
        // libzip takes as end of data. The subtraction needs read_at to stay within the input,
        // which the bounded seek below ensures.
        const std::uint64_t n = std::min<std::uint64_t>(length, in.size() - read_at);
        std::memcpy(data, in.data() + read_at, n);
        read_at += n;
        return static_cast<zip_int64_t>(n);
      }
      // Nothing is released here, because the unique_ptr in ZipArchive owns this object and finish
      // still takes `out` after libzip has closed the source.
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = in.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = zip_source_seek_compute_offset(read_at, in.size(), data, length, &error);
        if (at < 0) return -1;
        read_at = static_cast<std::uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(read_at);
      case ZIP_SOURCE_BEGIN_WRITE:
        out.clear();
        // Only capacity is set aside, for example 94096 bytes for an 80000-byte input; a larger
        // result still grows the buffer.
        out.reserve(in.size() + in.size() / 8 + 4096);
        write_at = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // A write may start before the end, as when libzip goes back to complete a local header.
        // With 100 bytes out, write_at 90 and length 30, the first 10 bytes overwrite, the other
        // 20 are appended and write_at becomes 120.
        const std::uint64_t overlap = std::min<std::uint64_t>(length, out.size() - write_at);
        std::memcpy(out.data() + write_at, bytes, overlap);
        out.insert(out.end(), bytes + overlap, bytes + length);
        write_at += length;
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        // The offset is bounded by out.size(), so write_at cannot pass the end and the overlap
        // computed by the write command cannot wrap.
        const zip_int64_t at = zip_source_seek_compute_offset(write_at, out.size(), data, length, &error);
        if (at < 0) return -1;
        write_at = static_cast<std::uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(write_at);
      // The bytes are already in `out`, so a commit has nothing left to move.
      case ZIP_SOURCE_COMMIT_WRITE:
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        out.clear();
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

ZipArchive::ZipArchive(zip_t* archive, std::unique_ptr<Memory> memory)
    : archive_(archive), memory_(std::move(memory)) {}

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes, bool writable) {
  // Held on the heap so that the address given to libzip stays the same when the ZipArchive is
  // moved.
  auto memory = std::make_unique<Memory>();
  memory->in = bytes;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Memory::callback, memory.get(), &error);
  if (source == nullptr) return fail(error_text(&error));
  zip_t* archive = zip_open_from_source(source, writable ? 0 : ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // libzip takes over the source only when opening succeeds. On failure it is freed here, while
    // `memory` still exists for the callback that the release may invoke.
    zip_source_free(source);
    return fail(error_text(&error));
  }
  zip_error_fini(&error);
  return ZipArchive(archive, std::move(memory));
}

// The source is left with a null archive_, so its destructor discards nothing and the archive has
// one owner.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      memory_(std::move(other.memory_)),
      contents_(std::move(other.contents_)) {}

ZipArchive::~ZipArchive() {
  // Drops the archive without writing changes. This body runs before the members are destroyed, so
  // the callback state and replacement strings still exist while libzip lets go of them.
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// The view points at memory libzip owns, so it must not outlive the archive; a failed lookup gives
// an empty view.
std::string_view ZipArchive::name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  return name == nullptr ? std::string_view{} : std::string_view{name};
}

std::uint16_t ZipArchive::compression_method(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // An entry whose method cannot be determined is reported as deflated.
  if (zip_stat_index(archive_, index, 0, &st) != 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0) {
    return ZIP_CM_DEFLATE;
  }
  return st.comp_method;
}

Result<std::string, ZipArchive::ReadError> ZipArchive::read(std::uint64_t index, std::uint64_t limit) const {
  using Kind = ReadError::Kind;
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return ReadError{Kind::Open, archive_error(archive_)};
  // Read in one go when the directory tells the size (one more byte shows a lie); the limit
  // still holds whatever the directory says.
  zip_stat_t st;
  zip_stat_init(&st);
  std::size_t first = kReadChunk;
  // A stated size of 1000 makes the first read 1001 bytes. A size at or above the limit is ignored
  // and the ordinary chunk size stands, which also keeps the added one from overflowing 64 bits.
  if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && st.size < limit) {
    first = std::max<std::size_t>(static_cast<std::size_t>(st.size) + 1, 1);
  }
  zipread::CappedRead read = zipread::read_capped(file, limit, kReadChunk, first);
  // Closed before any result is examined, so every return path below has released the entry.
  const int closed = zip_fclose(file);
  if (read.too_large) return ReadError{Kind::TooLarge, {}};
  if (!read.failure.empty()) return ReadError{Kind::Read, read.failure};
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    return ReadError{Kind::Read, error_text(&error)};
  }
  return std::move(read.content);
}

Result<void> ZipArchive::replace(std::uint64_t index, std::string content, std::uint16_t method) {
  // libzip gets a pointer to these bytes without copying or freeing them. A list never relocates
  // its elements, so later replacements leave earlier pointers valid.
  const std::string& kept = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return fail(archive_error(archive_));
  // Ownership of the source passes to the archive only on success, hence the free on failure.
  if (zip_file_replace(archive_, index, source, 0) != 0) {
    zip_source_free(source);
    return fail(archive_error(archive_));
  }
  // The chain stops at the first failure, when the new content is already attached to the entry.
  if (zip_set_file_compression(archive_, index, method, method == ZIP_CM_DEFLATE ? kDeflateLevel : 0) != 0 ||
      zip_file_set_dostime(archive_, index, kEarliestDosTime, kEarliestDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_DOS, 0) != 0 ||
      zip_file_extra_field_delete(archive_, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0 ||
      zip_file_set_comment(archive_, index, nullptr, 0, 0) != 0) {
    return fail(archive_error(archive_));
  }
  return ok();
}

Result<Bytes> ZipArchive::finish() {
  // A failed close leaves the archive open, so archive_ is kept for the destructor to discard. A
  // successful one frees it, and the pointer must be cleared to prevent a second release.
  if (zip_close(archive_) != 0) return fail(archive_error(archive_));
  archive_ = nullptr;
  return std::move(memory_->out);
}

}  // namespace velmora::hwp::detail
