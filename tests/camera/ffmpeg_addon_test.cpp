// Installing the CCTV add-on: which files are taken, which are refused, and the status the page
// reads afterwards.
#include "camera/addon/ffmpeg_addon.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ffmpeg.hpp"
#include "platform/process.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace velmora::camera {
namespace {

namespace fs = std::filesystem;
using json::Json;

// An ELF header followed by filler up to `size` bytes.
std::string elf_bytes(std::size_t size, char fill = 'x') {
  std::string bytes(size, fill);
  bytes.replace(0, 4, std::string("\x7f" "ELF", 4));
  return bytes;
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(FfmpegAddon, InstallTakesTheProgramOrAFolderHoldingIt) {
  struct Case {
    const char* name;
    const char* file;     // where the test puts a program (empty: nowhere)
    std::size_t size;
    const char* source;   // what the user picked
    const char* error;    // empty: installed from `file`
  };
  const Case cases[] = {
      {"the program itself", "pick/ffmpeg", kFfmpegMinSize, "pick/ffmpeg", ""},
      {"a folder holding it", "pick/ffmpeg", kFfmpegMinSize, "pick", ""},
      {"its bin subfolder", "pick/bin/ffmpeg", kFfmpegMinSize, "pick", ""},
      {"capital letters", "pick/FFMPEG", kFfmpegMinSize, "pick/FFMPEG", ""},
      {"a folder without it", "pick/other/ffmpeg", kFfmpegMinSize, "pick",
       "선택한 폴더에 ffmpeg 가 없습니다. CCTV 확장팩 압축을 푼 폴더를 고르세요."},
      {"another name", "pick/ffmpeg64", kFfmpegMinSize, "pick/ffmpeg64", "ffmpeg 파일을 선택하세요"},
      {"a Windows name", "pick/ffmpeg.exe", kFfmpegMinSize, "pick/ffmpeg.exe", "ffmpeg 파일을 선택하세요"},
      {"one byte under the floor", "pick/ffmpeg", kFfmpegMinSize - 1, "pick/ffmpeg", "올바른 ffmpeg 가 아닙니다"},
      {"no such file", "", 0, "pick/ffmpeg", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (*c.file) put(dir / c.file, elf_bytes(c.size));
    const auto installed = install_ffmpeg_addon(dir / "data", (dir / c.source).string());
    const fs::path copy = dir / "data" / "addons" / "cctv" / "ffmpeg";
    if (*c.error) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), c.error);
      EXPECT_FALSE(fs::exists(copy));
      continue;
    }
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, dir / c.file);
    EXPECT_EQ(*files::read_all(copy), elf_bytes(c.size));
    EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::directory_iterator(copy.parent_path())->path().filename(), "ffmpeg") << "no temporary left";
  }
}

TEST(FfmpegAddon, InstallRefusesWhatIsNoProgram) {
  testing::TempDir dir;
  std::string text_file(kFfmpegMinSize * 2, 'a');
  put(dir / "text/ffmpeg", text_file);
  put(dir / "windows/ffmpeg", "MZ" + std::string(kFfmpegMinSize, '\0'));
  put(dir / "tiny/ffmpeg", "\x7f" "E");
  for (const char* folder : {"text", "windows", "tiny"}) {
    SCOPED_TRACE(folder);
    const auto installed = install_ffmpeg_addon(dir / "data", (dir / folder / "ffmpeg").string());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "올바른 ffmpeg 가 아닙니다");
  }
}

TEST(FfmpegAddon, ReinstallingReplacesTheProgramAndItsLicence) {
  testing::TempDir dir;
  const fs::path addon = dir / "data" / "addons" / "cctv";
  put(dir / "v1/bin/ffmpeg", elf_bytes(kFfmpegMinSize, '1'));
  put(dir / "v1/LICENSE.txt", "licence one");  // the parent folder's licence
  ASSERT_TRUE(install_ffmpeg_addon(dir / "data", (dir / "v1").string()));
  EXPECT_EQ(*files::read_all(addon / "ffmpeg_LICENSE.txt"), "licence one");
  put(dir / "v2/ffmpeg", elf_bytes(kFfmpegMinSize + 1, '2'));
  put(dir / "v2/ffmpeg_LICENSE.txt", "licence two");
  put(dir / "LICENSE.txt", "not this one: the folder's own comes first");
  ASSERT_TRUE(install_ffmpeg_addon(dir / "data", (dir / "v2/ffmpeg").string()));
  EXPECT_EQ(*files::read_all(addon / "ffmpeg"), elf_bytes(kFfmpegMinSize + 1, '2'));
  EXPECT_EQ(*files::read_all(addon / "ffmpeg_LICENSE.txt"), "licence two");
  // Installing the add-on's own copy again works too.
  EXPECT_TRUE(install_ffmpeg_addon(dir / "data", (addon / "ffmpeg").string()));
  EXPECT_EQ(*files::read_all(addon / "ffmpeg"), elf_bytes(kFfmpegMinSize + 1, '2'));
}

TEST(FfmpegAddon, StatusFindsTheProgramAnywhereAndKeepsItsKeyOrder) {
  testing::TempDir dir;
  const fs::path data = dir / "data", bin = dir / "bin";
  const std::string path_list = bin.string();
  const std::string addon = (data / "addons" / "cctv").string();
  EXPECT_EQ(json::dump(addon_status_json(addon_status(data, dir / "models", path_list))),
            json::dump(Json{{"installed", false}, {"ffmpeg_path", nullptr}, {"addon_dir", addon}}));
  put(bin / "ffmpeg", "x");
  EXPECT_EQ(json::dump(addon_status_json(addon_status(data, dir / "models", path_list))),
            json::dump(Json{{"installed", true}, {"ffmpeg_path", (bin / "ffmpeg").string()}, {"addon_dir", addon}}));
}

TEST(FfmpegAddonCommands, InstallingTheSystemsProgramGivesARunnableAddon) {
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "scripts/setup installs ffmpeg";
  testing::TestApp app;
  (void)testing::test_program_log();
  const testing::LogTail log(logging::log_path());
  const fs::path addon = app.dir() / "data" / "addons" / "cctv";
  const Json status = app.value("ipcam_install_addon", Json{{"source", "/usr/bin"}});
  EXPECT_EQ(json::dump(status), json::dump(Json{{"installed", true},
                                                {"ffmpeg_path", (addon / "ffmpeg").string()},
                                                {"addon_dir", addon.string()}}));
  EXPECT_EQ(json::dump(app.value("ipcam_addon_status", Json::object())), json::dump(status));
  auto run = platform::ChildProcess::spawn(addon / "ffmpeg", std::vector<std::string>{"-hide_banner", "-version"}, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run->wait(), 0);

  EXPECT_EQ(app.error("ipcam_install_addon", Json{{"source", "/etc/hostname"}}), "ffmpeg 파일을 선택하세요");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] CCTV 확장팩 설치: /usr/bin/ffmpeg",
                                                   "[ERROR] CCTV 확장팩 설치: ffmpeg 파일을 선택하세요"}));
}

}  // namespace
}  // namespace velmora::camera
