/*
 * Reads and writes files through raw POSIX descriptors, with failures returned as text. Fd owns a
 * descriptor, and the read and write helpers loop over partial transfers and interrupted calls.
 * SafeWrite replaces a file in one step: begin() creates a hidden temporary file beside the
 * target, write() fills it, and commit() syncs it and renames it over the target. Until that
 * rename the target keeps its old content, and a SafeWrite dropped earlier removes its temporary
 * file. atomic_write and copy_file are built on this sequence.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "util/text.hpp"

namespace velmora::files {

namespace {

std::string not_regular(const fs::path& path) {
  // "a/b/" names b.
  const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return fmt::format(fmt::runtime(kNotRegularFile), name.string());
}

// 16 hexadecimal digits from the system's random source.
std::string random_hex() {
  // Zeroed first, so that bytes left unfilled after a failure still give digits and the result is
  // 16 long in every case.
  std::array<unsigned char, 8> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // no random source: the exclusive create below still refuses what is there
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    // High half first: the byte 0xA7 gives "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Inode numbers are unique only within one device, so both values must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::string errno_text(int err) {
  // A full disk and an exhausted quota share one fixed text, which located_failure recognises by
  // comparing. Adding anything to it on the way would stop the folder from being named.
  if (err == ENOSPC || err == EDQUOT) return std::string(kDiskFull);
  return std::strerror(err);
}

std::string disk_full_text(const fs::path& folder) {
  std::error_code ec;
  // Links are resolved so that the text names the real folder; if that fails, the path goes in as
  // given.
  const fs::path real = fs::canonical(folder, ec);
  return fmt::format(fmt::runtime(kDiskFullAt), (ec ? folder : real).string());
}

std::string located_failure(std::string failure, const fs::path& folder) {
  return failure == kDiskFull ? disk_full_text(folder) : std::move(failure);
}

std::optional<std::string> path_text_fault(std::string_view text) {
  // Checked first, because C calls would stop at the NUL and use a shorter path than the text
  // holds.
  if (text.find('\0') != std::string_view::npos) {
    return fmt::format(fmt::runtime(kPathHasNul), text::escape_display_controls(text));
  }
  // Blank text is reported as no fault, so a caller that needs a path must test for that itself.
  if (text::trim(text).empty() || text.starts_with('/')) return std::nullopt;
  return fmt::format(fmt::runtime(kPathNotAbsolute), text::escape_display_controls(text));
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

Result<void> Fd::close() {
  // The number is given up before closing, so neither a second call nor the destructor closes it
  // again, even after a failure; by then the system may have reused it.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(errno_text(errno));
  return ok();
}

Result<Fd> open_regular(const fs::path& path) {
  // Non-blocking, so opening a pipe with no writer returns at once instead of waiting for one.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text(errno));
  struct stat st {};
  // Asks the open descriptor rather than the path, so the file checked is the one that will be
  // read, even if the name changes meanwhile.
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
  // Reads of a regular file never wait; the flag is dropped for libraries that check it.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> refuse_irregular(const fs::path& path) {
  struct stat st {};
  // A path that cannot be examined gives no refusal. stat follows links, so a link to a regular
  // file passes.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return not_regular(path);
}

Result<std::string> read_rest(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_all(const fs::path& path) {
  auto fd = open_regular(path);
  if (!fd) return std::move(fd).take_error();
  return read_rest(fd->get());
}

Result<void> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the bytes, so each round resumes at `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

Result<void> write_all_synced(int fd, std::string_view bytes) {
  if (auto written = write_all(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  return ok();
}

// ---- SafeWrite ----------------------------------------------------------------------------------

Result<void> SafeWrite::write(std::string_view bytes) {
  auto written = write_all(fd_.get(), bytes);
  if (!written) return fail(located_failure(std::move(written).take_error().message, target_.parent_path()));
  return ok();
}

Result<SafeWrite> SafeWrite::begin(const fs::path& target, unsigned mode, std::string_view ending) {
  const fs::path folder = target.parent_path();
  if (const Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) {
    remove_dead_pending_once(dir.get());
  }
  int err = EEXIST;
  // A name taken by chance (or planted) is passed over for another one.
  for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
    // Made in the target's own folder, because rename cannot move a file to another file system.
    fs::path temp = folder / fmt::format(".{}{}{}", random_hex(), kTempEnding, ending);
    // Owner-only until commit() sets `mode`, so nobody reads a half-written file.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0 && hold_pending(AT_FDCWD, temp.c_str(), fd.get())) {
      return SafeWrite(target, std::move(temp), std::move(fd), mode);
    }
    // A file that could not be held counts as a taken name, so the next attempt uses a new one; an
    // open error other than EEXIST ends the loop at once.
    err = fd.get() >= 0 ? EEXIST : errno;
  }
  return fail(located_failure(errno_text(err), folder));
}

// The source's `open_` becomes false, so only the new object will unlink the temporary file.
SafeWrite::SafeWrite(SafeWrite&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::move(other.fd_)),
      mode_(other.mode_),
      open_(std::exchange(other.open_, false)) {}

SafeWrite::~SafeWrite() {
  if (open_) ::unlink(temp_.c_str());
}

Result<void> SafeWrite::commit() {
  auto done = finish();
  if (!done) return fail(located_failure(std::move(done).take_error().message, target_.parent_path()));
  return ok();
}

Result<void> SafeWrite::finish() {
  if (!open_) return fail(errno_text(EBADF));
  // A library that wrote by name must have written this very file, and the name must still be it.
  struct stat ours {};
  struct stat named {};
  if (::fstat(fd_.get(), &ours) != 0) return fail(errno_text(errno));
  // lstat does not follow links, so a link put in place of the temporary file is seen as one and
  // refused.
  if (::lstat(temp_.c_str(), &named) != 0) return fail(errno_text(errno));
  if (!S_ISREG(named.st_mode) || !same_file(ours, named)) return fail(not_regular(temp_));
  if (::fchmod(fd_.get(), mode_) != 0) return fail(errno_text(errno));
  // Synced before the rename, so the new content is on disk before the target's name points to it.
  if (::fsync(fd_.get()) != 0) return fail(errno_text(errno));
  // A copy of the descriptor keeps the file held through the rename, so no sweep takes it between
  // its close (where a failed write shows) and its name.
  const Fd held(::dup(fd_.get()));
  if (auto closed = fd_.close(); !closed) return closed;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno_text(errno));
  // On every earlier return `open_` stays true, so the destructor still removes the temporary
  // file; after the rename that name is gone.
  open_ = false;
  return ok();
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes, unsigned mode) {
  auto file = SafeWrite::begin(target, mode);
  if (!file) return std::move(file).take_error();
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

Result<void> copy_file(const fs::path& from, const fs::path& to, unsigned mode) {
  // Opened before the temporary file is made, so a missing or irregular source creates nothing in
  // the target folder.
  auto source = open_regular(from);
  if (!source) return std::move(source).take_error();
  auto file = SafeWrite::begin(to, mode);
  if (!file) return std::move(file).take_error();
  std::string buf(1 << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(source->get(), buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (auto written = file->write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !written) return written;
  }
  return file->commit();
}

void remove_stale_files(const fs::path& folder, std::chrono::seconds age) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  for (const fs::directory_entry& entry : it) {
    // The entry itself, never what a link points to.
    struct stat st {};
    // Skips subfolders, links and entries that vanished since they were listed.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A file exactly `age` old is kept, and so is one dated in the future, whose difference is
    // negative.
    if (now - changed <= age) continue;
    ::unlink(entry.path().c_str());
  }
}

}  // namespace velmora::files
