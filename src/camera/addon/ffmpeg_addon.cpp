/*
 * Reports which ffmpeg is found and installs one the user picked. An installation narrows the
 * source to one file, checks its name, then its header and size, and only then obtains the add-on
 * folder and copies into it. The lookup in addon_status is separate and shares no state with the
 * installation, so a caller asks again to see the new program.
 */
#include "camera/addon/ffmpeg_addon.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/ffmpeg.hpp"
#include "util/ascii.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"

namespace velmora::camera {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoProgramInFolder =
    "선택한 폴더에 ffmpeg 가 없습니다. CCTV 확장팩 압축을 푼 폴더를 고르세요.";
constexpr std::string_view kPickTheProgram = "ffmpeg 파일을 선택하세요";
constexpr std::string_view kNotAProgram = "올바른 ffmpeg 가 아닙니다";
constexpr std::string_view kLicenceName = "ffmpeg_LICENSE.txt";
constexpr std::array<char, 4> kElfMagic = {0x7f, 'E', 'L', 'F'};

// With the error code given, a missing or unreadable path counts as "no file" instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The program's first bytes are an ELF header and it is big enough to be a real build. An open or
// read error is the system's text.
Result<void> check_program(const fs::path& file) {
  auto opened = files::open_regular(file);
  if (!opened) return std::move(opened).take_error();
  const files::Fd fd = std::move(*opened);
  std::array<char, kElfMagic.size()> head{};
  std::size_t got = 0;
  // One read may bring fewer bytes than asked, and a signal may interrupt it, so the loop goes on
  // until four bytes are in or the file ends. A shorter file leaves `got` below four and is
  // refused below.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(files::errno_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  struct stat st {};
  // The size is asked of the same open descriptor the header was read from, so both checks speak
  // of one file even if the path is replaced meanwhile. A file of exactly kFfmpegMinSize passes.
  if (got < head.size() || head != kElfMagic || ::fstat(fd.get(), &st) != 0 ||
      static_cast<std::uintmax_t>(st.st_size) < kFfmpegMinSize) {
    return fail(std::string(kNotAProgram));
  }
  return {};
}

// Mode 0755 sets the execute bits, so the copy can run even if the picked file had lost them.
Result<void> copy_executable(const fs::path& from, const fs::path& to) { return files::copy_file(from, to, 0755); }

}  // namespace

AddonStatus addon_status(const fs::path& app_data, const fs::path& models_dir, std::optional<std::string_view> path_list) {
  AddonStatus status;
  const auto found = platform::find_ffmpeg(app_data, models_dir, path_list);
  status.installed = found.has_value();
  if (found) status.ffmpeg_path = found->string();
  status.addon_dir = platform::ffmpeg_addon_dir(app_data).string();
  return status;
}

json::Json addon_status_json(const AddonStatus& status) {
  json::Json j = json::Json::object();
  j["installed"] = status.installed;
  // The key is present with null when no ffmpeg was found, so the page sees the same three keys
  // either way.
  j["ffmpeg_path"] = status.ffmpeg_path ? json::Json(*status.ffmpeg_path) : json::Json(nullptr);
  j["addon_dir"] = status.addon_dir;
  return j;
}

Result<fs::path> install_ffmpeg_addon(const fs::path& app_data, std::string_view source) {
  fs::path file(source);
  std::error_code ec;
  // A program directly in the folder wins over one in "bin". A source that is no folder, or does
  // not exist, stays as given and is judged by the checks that follow.
  if (fs::is_directory(file, ec)) {
    const fs::path direct = file / platform::kFfmpegName;
    const fs::path in_bin = file / "bin" / platform::kFfmpegName;
    if (is_file(direct)) {
      file = direct;
    } else if (is_file(in_bin)) {
      file = in_bin;
    } else {
      return fail(std::string(kNoProgramInFolder));
    }
  }
  // This matters for a file picked directly; one found through a folder has the right name
  // already.
  if (!text::ascii_equal_ignoring_case(file.filename().string(), platform::kFfmpegName)) {
    return fail(std::string(kPickTheProgram));
  }
  auto checked = check_program(file);
  if (!checked) return std::move(checked).take_error();

  // The program is copied into the data folder's own "addons/cctv", never where a link put on the
  // way points: what lands there is run later.
  auto held = files::held_folder(app_data, platform::ffmpeg_addon_dir(app_data).lexically_relative(app_data));
  if (!held) return std::move(held).take_error();
  // A reference into `held`, which must therefore outlive both copies.
  const fs::path& addon = *held;
  auto copied = copy_executable(file, addon / platform::kFfmpegName);
  if (!copied) return fail(fmt::format("복사 실패: {}", copied.error()));

  const fs::path folder = file.parent_path();
  // The first licence found wins. The parent folder is tried last, for a program in "bin" whose
  // licence lies one level up.
  for (const fs::path& licence : {folder / "LICENSE.txt", folder / kLicenceName, folder / ".." / "LICENSE.txt"}) {
    if (!is_file(licence)) continue;
    // A licence that cannot be copied does not undo the installation.
    (void)files::copy_file(licence, addon / kLicenceName);
    break;
  }
  // This is the file the user chose, not the copy in the add-on folder.
  return file;
}

}  // namespace velmora::camera
