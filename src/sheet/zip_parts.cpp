/*
 * Reads parts of a ZIP archive, either whole into a string or piece by piece through a stream.
 * Both ways open the part through the same helper, which turns a missing or unopenable part into
 * the "damaged" error, and both hold the inflated bytes to the caller's limit. A stream goes on
 * reading through the archive it came from, so the ZipParts must stay alive while the stream is in
 * use.
 */
#include "sheet/zip_parts.hpp"

#include <fmt/format.h>

#include "sheet/sheet.hpp"
#include "util/files.hpp"
#include "util/zip_read.hpp"

namespace velmora::sheet {

std::optional<ZipParts> ZipParts::open(const std::filesystem::path& path) {
  auto fd = files::open_regular(path);
  if (!fd) return std::nullopt;
  int error = 0;
  // The archive takes the descriptor over once it is open.
  zip_t* archive = zip_fdopen(fd->get(), ZIP_RDONLY, &error);
  if (archive == nullptr) return std::nullopt;
  // Only after success: when zip_fdopen fails, the descriptor is still ours and `fd` has to close
  // it.
  fd->release();
  return ZipParts(archive);
}

bool ZipParts::has(const std::string& name) const {
  return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0;
}

namespace {

std::string too_large(const std::string& name, std::uint64_t limit) {
  return fmt::format(kTooLarge, fmt::format("{} 가 {} MiB 를 넘습니다", name, limit >> 20));
}

}  // namespace

Result<zip_file_t*> ZipParts::open_part(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
  if (index < 0) return fail(fmt::format(kDamaged, fmt::format("{} 없음", name)));
  zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return fail(fmt::format(kDamaged, zip_error_strerror(zip_get_error(archive_.get()))));
  }
  return file;
}

Result<std::string> ZipParts::read(const std::string& name, std::uint64_t limit) const {
  auto file = open_part(name);
  if (!file) return fail(file.error());
  constexpr std::size_t kChunk = 1 << 16;
  zipread::CappedRead read = zipread::read_capped(*file, limit, kChunk);
  zip_fclose(*file);
  if (read.too_large) return fail(too_large(name, limit));
  if (!read.failure.empty()) return fail(fmt::format(kDamaged, read.failure));
  return std::move(read.content);
}

Result<PartStream> ZipParts::stream(const std::string& name, std::uint64_t limit) const {
  auto file = open_part(name);
  if (!file) return fail(file.error());
  // The stream now owns the handle and closes it in its destructor, whereas `read` closes its own.
  return PartStream(*file, name, limit);
}

Result<std::size_t> PartStream::read_some(char* out, std::size_t size) {
  const zip_int64_t n = zip_fread(file_.get(), out, size);
  if (n < 0) return fail(fmt::format(kDamaged, zip_error_strerror(zip_file_get_error(file_.get()))));
  total_ += static_cast<std::uint64_t>(n);
  // Reaching the limit exactly is allowed: with a limit of 100, reads of 64 and 36 pass and one
  // more byte fails. The total is never reset, so later reads cannot succeed either.
  if (total_ > limit_) return fail(too_large(name_, limit_));
  return static_cast<std::size_t>(n);
}

}  // namespace velmora::sheet
