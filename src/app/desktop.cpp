/*
 * Looks up and changes the storage folder, hands paths and web addresses to the platform opener,
 * and packs picture files into data URLs. Input is checked before it has an effect: a new folder
 * must pass a write test before the setting is saved, and an address must pass every character
 * test before it is opened. set_storage_dir answers through storage_info, so both commands return
 * the same record. Nothing is kept between calls here; the chosen folder lives in the settings.
 */
#include "app/desktop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "command/settings.hpp"
#include "image/image.hpp"
#include "platform/opener.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::app {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Must be written in lower case, because they are searched for in the lowered path. They match as
// substrings, so "/data/Dropbox/work" is found by "dropbox".
constexpr std::array<std::string_view, 6> kCloudMarkers = {
    "onedrive", "dropbox", "google drive", "googledrive", "내 드라이브", "icloud"};
constexpr std::string_view kWriteTestName = ".velmora-write-test";
constexpr std::size_t kMaxUrlBytes = 300;

std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.native()); }

// Every marker is ASCII or Hangul, and no character outside ASCII lower-cases to an ASCII letter
// of a marker, so ASCII lower-casing finds exactly what full lower-casing would.
bool is_cloud_path(std::string_view path) {
  const std::string lowered = text::ascii_lower(path);
  for (const auto marker : kCloudMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Writes "ok" into the folder and removes it again. Never follows a link at that name.
Result<void> write_test(const fs::path& folder) {
  const fs::path probe = folder / kWriteTestName;
  // A file already at this name is emptied and later removed. O_CLOEXEC keeps the descriptor out
  // of programs started by other threads meanwhile.
  const int fd =
      ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(files::errno_text(errno));
  const ssize_t n = ::write(fd, "ok", 2);
  // A short write sets no errno, so one byte written out of two is reported as EIO. The errno has
  // to be saved here, before close can overwrite it.
  const int write_err = n == 2 ? 0 : (n < 0 ? errno : EIO);
  // Some file systems report a failed write only on close, so its result counts as part of the
  // test.
  const int close_err = ::close(fd) == 0 ? 0 : errno;
  if (write_err != 0 || close_err != 0) {
    ::unlink(probe.c_str());
    return fail(files::errno_text(write_err != 0 ? write_err : close_err));
  }
  ::unlink(probe.c_str());  // a probe that stays behind is harmless
  return ok();
}

// Refuses the control ranges 0x00 to 0x1F and 0x7F to 0x9F, and the double quote. The plain space,
// 0x20, lies just outside the first range and is left to the white space test.
bool url_char_allowed(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == U'"') return false;
  return !text::is_white_space(cp);
}

// Expects the extension without its dot, in any case; an empty or unknown one gives the general
// binary type. The views returned point at literals, so they outlive the argument.
std::string_view mime_for(std::string_view extension) {
  const std::string ext = text::ascii_lower(extension);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "webp") return "image/webp";
  return "application/octet-stream";
}

}  // namespace

Result<Json> storage_info(const command::AppPaths& paths) {
  auto root = command::storage_root(paths);
  if (!root) return std::move(root).take_error();
  std::error_code ec;
  fs::create_directories(*root, ec);  // the feature that writes there reports a real failure
  const std::string text = path_text(*root);
  Json info = Json::object();
  info["path"] = text;
  // Judged by the setting, not by comparing folders: choosing the default folder by its full path
  // gives false.
  info["isDefault"] = text::trim(command::load_settings(paths).storage_dir).empty();
  info["cloud"] = is_cloud_path(text);
  return info;
}

Result<Json> set_storage_dir(const command::AppPaths& paths, std::optional<std::string_view> path) {
  const bool chosen = path && !text::trim(*path).empty();
  const std::string stored = chosen ? std::string(*path) : std::string();
  if (chosen) {
    const fs::path folder(stored);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories can succeed without creating anything, so the path is checked to really
    // be a folder before the write test.
    if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("폴더를 만들 수 없어요: {}", ec.message()));
    if (auto tested = write_test(folder); !tested) {
      return fail(fmt::format("이 폴더에 쓸 수 없어요: {}", tested.error()));
    }
  }
  // Reached only after the tests have passed, so a refused folder leaves the earlier setting in
  // place. The callback changes this one field.
  auto saved = command::update_settings(paths, [&](command::AppSettings& s) { s.storage_dir = stored; });
  if (!saved) return std::move(saved).take_error();
  logging::log_line("INFO", logging::format_capped("저장 폴더: {}", stored.empty() ? std::string("기본") : stored));
  return storage_info(paths);
}

Json log_dir(const fs::path& log_file) {
  if (log_file.empty()) return nullptr;
  // For "/a/logs/app.log" this gives "/a/logs".
  return path_text(log_file.parent_path());
}

Result<Json> open_path(platform::Opener& opener, std::string_view path) {
  struct stat st {};
  const std::string p(path);
  // stat follows links, so a link whose target is gone counts as a missing path. Files and folders
  // are both accepted.
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return fail(fmt::format("경로가 없습니다: {}", path));
  if (auto opened = opener.open(path); !opened) {
    return fail(fmt::format("열기 실패: {}", opened.error()));
  }
  return Json(nullptr);
}

Result<Json> open_url(platform::Opener& opener, std::string_view url) {
  bool allowed = url.size() <= kMaxUrlBytes && url.substr(0, 8) == "https://";
  // Goes through whole code points and stops at the first one refused; bytes that do not decode
  // also refuse the address.
  for (std::size_t pos = 0; allowed && pos < url.size();) {
    const auto cp = text::next_code_point(url, pos);
    allowed = cp && url_char_allowed(*cp);
  }
  if (!allowed) return fail("열 수 없는 주소예요");
  if (auto opened = opener.open(url); !opened) {
    return fail(fmt::format("열기 실패: {}", opened.error()));
  }
  return Json(nullptr);
}

Result<Json> read_image_as_data_url(std::string_view file_path) {
  const fs::path path{std::string(file_path)};
  const auto bytes = files::read_all(path);
  if (!bytes) return fail(fmt::format("파일 읽기 실패: {}", image::describe_open_failure_of(path)));
  // Only a picture the page can show: any other file (a text named .png, an empty one) would be
  // handed to the page as a picture of it.
  const auto format = image::guess_image_format(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  // HEIF is recognised as a picture but still refused, with the same message as an unknown format.
  if (format == image::ImageFormat::Unknown || format == image::ImageFormat::Heif) {
    return fail(fmt::format("파일 읽기 실패: {}", image::describe_open_failure_of(path)));
  }
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: "a.b.png" gives "png", while ".png" and
  // "photo" give none and get the general type.
  const bool has_ext = dot != std::string::npos && dot != 0 && text::is_valid_utf8(name);
  const std::string_view mime = mime_for(has_ext ? name.substr(dot + 1) : std::string());
  // Base64 turns every 3 bytes into 4 characters, so a 3 MB picture becomes about 4 MB of text,
  // held in memory beside the file's bytes.
  return Json(fmt::format("data:{};base64,{}", mime, base64::encode(*bytes)));
}

}  // namespace velmora::app
