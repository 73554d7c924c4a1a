// describe_open_failure: why a picture file cannot be opened, in the user's words. The codecs'
// own texts name library calls and bytes; this looks at the file again and says which of a few
// plain cases it is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "image/detail.hpp"
#include "util/files.hpp"

namespace velmora::image {
namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::uint32_t kWidestChannels = 4;

std::string unreadable(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return "파일이 없어요";
    case EACCES:
    case EPERM: return "파일을 읽을 권한이 없어요";
    case EISDIR: return "파일이 아니라 폴더예요";
    default: return "파일을 읽을 수 없어요";
  }
}

}  // namespace

std::string describe_open_failure(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(errno);
  if (S_ISDIR(st.st_mode)) return unreadable(EISDIR);
  if (!S_ISREG(st.st_mode)) return fmt::format(fmt::runtime(files::kNotRegularFile), path.filename().string());
  if (st.st_size == 0) return "빈 파일이에요";
  if (static_cast<std::uint64_t>(st.st_size) > detail::kMaxFileBytes) return "파일이 너무 커요";

  Bytes head(std::min<std::size_t>(kHeadBytes, static_cast<std::size_t>(st.st_size)));
  auto fd = files::open_regular(path);
  if (!fd) return unreadable(EIO);
  if (::read(fd->get(), head.data(), head.size()) != static_cast<ssize_t>(head.size())) return unreadable(EIO);
  // Every format read here has a signature, so a file without one is not a picture at all.
  const ImageFormat format = detail::format_from_signature(head);
  if (format == ImageFormat::Unknown) return "사진 파일이 아니에요";
  if (format == ImageFormat::Heif) return "이 형식(HEIC·HEIF)은 열 수 없어요";
  if (auto size = detail::read_header(head, format); size) {
    if (!detail::check_pixel_budget(size->width, size->height, kWidestChannels)) {
      return fmt::format("사진이 너무 커요 ({}×{})", size->width, size->height);
    }
  }
  if (format == ImageFormat::Jpeg) {
    if (auto whole = files::read_all(path); whole) {
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(whole->data()), whole->size());
      if (!detail::check_jpeg_scans(bytes)) {
        return fmt::format("JPEG 이 너무 잘게 나뉘어 저장돼 있어 열지 않았어요 (스캔 {}번)",
                           detail::count_jpeg_scans(bytes).scans);
      }
    }
  }
  return "사진 파일이 중간에 끊겼거나 망가졌어요";
}

}  // namespace velmora::image
