/*
 * Wraps libzip for an archive held in memory. It opens the bytes as a buffer source, takes
 * replacement contents, and finish() has libzip write the new archive into that same source and
 * reads it back. The caller's bytes and the replacement strings are not copied, so both must live
 * until then. finish() comes last: after it succeeds there is no archive left for the other
 * methods.
 */
#include "mask_doc/zip_archive.hpp"

#include <utility>

namespace velmora::mask_doc::detail {
namespace {

// Copies the message before releasing the error, which owns the text. The error must not be used
// afterwards.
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

}  // namespace

// Each failure path releases the error through error_text; the success path does it itself.
Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes, bool writable) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail(error_text(&error));
  zip_t* archive = zip_open_from_source(source, writable ? 0 : ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // libzip takes over the source only when opening succeeds, so a failed open must free it here.
    zip_source_free(source);
    return fail(error_text(&error));
  }
  zip_error_fini(&error);
  // A second reference: closing the archive gives up its own, and finish() still has to read the
  // source.
  zip_source_keep(source);
  return ZipArchive(archive, source);
}

// Clearing the other object's pointers keeps its destructor from releasing them too. The contents
// move along because libzip holds pointers into those strings.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      source_(std::exchange(other.source_, nullptr)),
      contents_(std::move(other.contents_)) {}

ZipArchive::~ZipArchive() {
  // Drops changes that were not written; after a successful finish() the pointer is null and only
  // the source is left to free.
  if (archive_ != nullptr) zip_discard(archive_);
  if (source_ != nullptr) zip_source_free(source_);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string_view ZipArchive::name(std::uint64_t index) const {
  // Gives the name's bytes as stored, without conversion to another encoding.
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  return name == nullptr ? std::string_view{} : std::string_view{name};
}

std::uint16_t ZipArchive::compression_method(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // When libzip cannot tell the method, deflate is assumed.
  if (zip_stat_index(archive_, index, 0, &st) != 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0) {
    return ZIP_CM_DEFLATE;
  }
  return st.comp_method;
}

Result<std::string, ZipArchive::ReadError> ZipArchive::read(std::uint64_t index, std::uint64_t limit) const {
  using Kind = ReadError::Kind;
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return ReadError{Kind::Open, archive_error(archive_)};
  std::string content;
  std::string failure;
  bool too_large = false;
  for (;;) {
    const std::size_t old = content.size();
    content.resize(old + kReadChunk);
    const zip_int64_t n = zip_fread(file, content.data() + old, kReadChunk);
    if (n < 0) {
      failure = zip_error_strerror(zip_file_get_error(file));
      content.resize(old);
      break;
    }
    content.resize(old + static_cast<std::size_t>(n));
    // Counts the bytes actually unpacked rather than a size the archive states. Content of exactly
    // the limit passes, and at most one chunk is read beyond it.
    if (content.size() > limit) {
      too_large = true;
      break;
    }
    if (n == 0) break;
  }
  // Closed before the outcomes are examined, so the handle is released on every path.
  const int closed = zip_fclose(file);
  if (too_large) return ReadError{Kind::TooLarge, {}};
  if (!failure.empty()) return ReadError{Kind::Read, failure};
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    return ReadError{Kind::Read, error_text(&error)};
  }
  return content;
}

Result<void> ZipArchive::replace(std::uint64_t index, std::string content, std::uint16_t method) {
  // libzip keeps a pointer to these bytes and reads them only when the archive is closed, so
  // contents_ must not move its strings as it grows.
  const std::string& kept = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return fail(archive_error(archive_));
  if (zip_file_replace(archive_, index, source, 0) != 0) {
    // As with opening, libzip owns the source only once the call succeeds.
    zip_source_free(source);
    return fail(archive_error(archive_));
  }
  // Gives the replaced entry a fixed date and plain attributes, and removes its extra fields and
  // comment, so none of these carry over from the old entry.
  if (zip_set_file_compression(archive_, index, method, 0) != 0 ||
      zip_file_set_dostime(archive_, index, kEarliestDosTime, kEarliestDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_DOS, 0) != 0 ||
      zip_file_extra_field_delete(archive_, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0 ||
      zip_file_set_comment(archive_, index, nullptr, 0, 0) != 0) {
    return fail(archive_error(archive_));
  }
  return ok();
}

Result<Bytes> ZipArchive::finish() {
  if (zip_close(archive_) != 0) return fail(archive_error(archive_));
  // A successful close has freed the archive, so the destructor must not discard it again. After a
  // failed close the pointer stays set and the destructor cleans up.
  archive_ = nullptr;
  if (zip_source_open(source_) != 0) return fail(zip_error_strerror(zip_source_error(source_)));
  zip_stat_t st;
  zip_stat_init(&st);
  Bytes out;
  // The size only saves regrowth; the loop reads to the end whatever it says.
  if (zip_source_stat(source_, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) out.reserve(st.size);
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_source_read(source_, chunk, sizeof chunk);
    if (n < 0) {
      // The message is copied before the source is closed.
      std::string text = zip_error_strerror(zip_source_error(source_));
      zip_source_close(source_);
      return fail(text);
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  zip_source_close(source_);
  return out;
}

}  // namespace velmora::mask_doc::detail
