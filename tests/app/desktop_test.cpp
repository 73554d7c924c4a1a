/*
 * Exercises the desktop commands: reporting and changing the storage folder, finding the log
 * folder, opening paths and addresses, and reading pictures as data URLs. Tests that touch the
 * disk work in their own TempDir, with data and home folders below it, so settings written by one
 * do not reach another. Openers are either a probe that records its arguments or a program that
 * cannot start or fails, so nothing real is opened. Failures are compared by their exact user
 * text.
 */
#include "app/desktop.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "command/settings.hpp"
#include "platform/opener.hpp"
#include "support/opener_probe.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::app {
namespace {

using testing::write_text;

namespace fs = std::filesystem;
using json::Json;

// Neither folder is created here; the code under test has to make what it needs.
command::AppPaths paths_in(const testing::TempDir& dir) { return command::AppPaths(dir / "data", dir / "home"); }

TEST(StorageInfo, DefaultFolderIsCreatedAndReported) {
  testing::TempDir dir;
  const auto info = storage_info(paths_in(dir));
  ASSERT_TRUE(info) << info.error();
  // The whole answer is compared as text, so the order of the keys is fixed as well.
  EXPECT_EQ(json::dump(*info),
            R"({"path":")" + (dir / "home" / "Velmora").string() + R"(","isDefault":true,"cloud":false})");
  EXPECT_TRUE(fs::is_directory(dir / "home" / "Velmora"));
}

TEST(StorageInfo, CloudMarkersMatchAnyCaseAsSubstrings) {
  // "Dropboxes backup" matches because the marker may sit inside a longer word. "google  drive"
  // does not, because its two blanks differ from the single one in "Google Drive".
  const std::pair<const char*, bool> cases[] = {
      {"ONEDRIVE/문서", true},
      {"Google Drive/x", true},
      {"googledrive", true},
      {"iCloud Drive", true},
      {"내 드라이브/자료", true},
      {"Dropboxes backup", true},
      {"Documents/local", false},
      {"google  drive", false},
  };
  for (const auto& [name, cloud] : cases) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    const auto paths = paths_in(dir);
    command::AppSettings s;
    // Written straight to the settings, so storage_info is tested without the folder checks of
    // set_storage_dir.
    s.storage_dir = (dir / name).string();
    ASSERT_TRUE(command::save_settings(paths, s));
    const auto info = storage_info(paths);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["cloud"], cloud);
    EXPECT_EQ((*info)["isDefault"], false);
  }
}

TEST(StorageInfo, LookupFailureIsTheAnswer) {
  // The two failures differ, which shows that the answer is the data folder's error and not the
  // home folder's.
  const auto info = storage_info(command::AppPaths(fail("폴더를 알 수 없음"), fail("x")));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "폴더를 알 수 없음");
}

TEST(SetStorageDir, StoresTheChoiceOrTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> path;  // "{dir}" stands for the test folder
    std::string stored;
    bool is_default;
  };
  // A no-break space counts as blank, so the third case falls back to the default. Blanks around a
  // real name are part of the folder's name and are stored untouched.
  const Case cases[] = {
      {"absent", std::nullopt, "", true},
      {"empty", "", "", true},
      {"blanks only", " \t\u00a0", "", true},
      {"folder", "{dir}/새 폴더", "{dir}/새 폴더", false},
      {"blanks kept", "{dir}/ x ", "{dir}/ x ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto paths = paths_in(dir);
    command::AppSettings before;
    // Starts from a choice that no case expects, so a call that stored nothing would be noticed.
    before.storage_dir = "/somewhere/else";
    before.cpu_only = true;
    ASSERT_TRUE(command::save_settings(paths, before));
    auto fill = [&](std::string s) {
      if (const auto at = s.find("{dir}"); at != std::string::npos) s.replace(at, 5, dir.path().string());
      return s;
    };
    std::optional<std::string> path;
    if (c.path) path = fill(*c.path);
    // The view points into `path`, which has to outlive the call. An absent path stays nullopt, so
    // it is tested apart from an empty one.
    const auto info = set_storage_dir(paths, path ? std::optional<std::string_view>(*path) : std::nullopt);
    ASSERT_TRUE(info) << info.error();
    const std::string stored = fill(c.stored);
    EXPECT_EQ(command::load_settings(paths).storage_dir, stored);
    EXPECT_TRUE(command::load_settings(paths).cpu_only) << "other fields survive";
    EXPECT_EQ((*info)["isDefault"], c.is_default);
    if (!stored.empty()) {
      EXPECT_EQ((*info)["path"], stored);
      EXPECT_TRUE(fs::is_directory(stored));
      // The folder is tested by writing a probe file, which must be gone afterwards.
      EXPECT_FALSE(fs::exists(fs::path(stored) / ".velmora-write-test"));
    }
  }
}

TEST(SetStorageDir, RefusedFolderKeepsThePreviousChoice) {
  testing::TempDir dir;
  const auto paths = paths_in(dir);
  ASSERT_TRUE(set_storage_dir(paths, (dir / "old").string()));
  write_text(dir / "file", "x");
  // A folder cannot be made below a plain file, so creation itself fails, before any probe is
  // written.
  auto r = set_storage_dir(paths, (dir / "file" / "sub").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "폴더를 만들 수 없어요: Not a directory");

  // A folder that cannot take the probe file (here a folder sits at its name).
  fs::create_directories(dir / "busy" / ".velmora-write-test");
  // The folder exists this time, so the error comes from the probe and has a different text.
  r = set_storage_dir(paths, (dir / "busy").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "이 폴더에 쓸 수 없어요: Is a directory");

  // A link at the probe's name is never written through.
  fs::create_directories(dir / "linked");
  write_text(dir / "precious", "keep");
  fs::create_symlink(dir / "precious", dir / "linked" / ".velmora-write-test");
  r = set_storage_dir(paths, (dir / "linked").string());
  ASSERT_FALSE(r);
  // The file behind the link is what matters here, so the refusal's text is not compared.
  EXPECT_EQ(*files::read_all(dir / "precious"), "keep");

  // Checked after all three refusals: none of them replaced the first choice.
  EXPECT_EQ((*storage_info(paths))["path"], (dir / "old").string());
}

TEST(SetStorageDir, SettingsWriteFailureIsTheAnswer) {
  testing::TempDir dir;
  // A plain file at the data path makes saving the settings fail, while the chosen folder itself
  // could be created.
  write_text(dir / "data", "a file where the data folder should be");
  const auto r = set_storage_dir(paths_in(dir), (dir / "x").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "설정 저장 실패: Not a directory");
}

TEST(LogDir, FolderOfTheLogOrNull) {
  // No log path gives JSON null, not an empty string.
  EXPECT_TRUE(log_dir({}).is_null());
  EXPECT_EQ(log_dir("/data/logs/app.log"), "/data/logs");
}

TEST(OpenPath, MissingPathsAreRefusedBeforeAnythingStarts) {
  testing::TempDir dir;
  // This opener could not start, and trying it would give an "열기 실패" text. Getting the other text
  // shows that the path was checked first.
  platform::SpawnOpener never("/nonexistent/opener");
  for (const std::string& p : {std::string(), (dir / "nope").string()}) {
    const auto r = open_path(never, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "경로가 없습니다: " + p);
  }
}

TEST(OpenPath, HandsTheExactPathToTheOpener) {
  testing::TempDir dir;
  testing::OpenerProbe probe(dir.path());
  const fs::path target = dir / "사진 폴더";
  fs::create_directories(target);
  const auto r = open_path(probe.opener(), target.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  // The name has a space and letters outside ASCII; the probe must report the path unchanged,
  // followed by one newline.
  EXPECT_EQ(probe.arguments(), target.string() + "\n");
}

TEST(OpenPath, OpenerThatCannotStart) {
  testing::TempDir dir;
  // The folder exists, so the failure can only come from starting the opener.
  platform::SpawnOpener missing("velmora-no-such-opener");
  const auto r = open_path(missing, dir.path().string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "열기 실패: No such file or directory");
}

// An opener that starts but then fails (no program handles folders) must not look like success.
TEST(OpenPath, OpenerThatEndsWithAnErrorIsTheAnswer) {
  testing::TempDir dir;
  const fs::path script = dir / "fake-fail";
  write_text(script, "#!/bin/sh\nexit 3\n");
  // Without the execute permission the script would not start, and the test would see a start
  // failure instead of exit code 3.
  fs::permissions(script, fs::perms::owner_all);
  platform::SpawnOpener failing(script.string());
  const auto r = open_path(failing, dir.path().string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "열기 실패: fake-fail이(가) 열지 못했어요 (종료 코드 3)");
}

TEST(OpenUrl, OnlyPlainHttpsAddresses) {
  const std::string ok300 = "https://" + std::string(292, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/a?b=c", true},
      {"https://", true},
      {ok300, true},
      {ok300 + "a", false},
      {"HTTPS://example.com", false},
      {"http://example.com", false},
      {"https://a b", false},
      {"https://a\tb", false},
      {"https://a\u00a0b", false},
      {"https://a\u3000b", false},
      {"https://a\"b", false},
      {"https://a\x7f", false},
      {"https://a\u0085", false},
      {"https://a\xff", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  platform::SpawnOpener never("/nonexistent/opener");
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    // Every address fails because the opener cannot start. The text tells the cases apart: an
    // allowed address got as far as the opener, a refused one did not.
    const auto r = open_url(never, url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), allowed ? "열기 실패: No such file or directory" : "열 수 없는 주소예요");
  }
}

TEST(OpenUrl, HandsTheAddressToTheOpener) {
  testing::TempDir dir;
  testing::OpenerProbe probe(dir.path());
  // Characters a shell would act on, such as $( ), & and quotes, must arrive as they are.
  const auto r = open_url(probe.opener(), "https://example.com/$(x)?a=1&b=';'");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(probe.arguments(), "https://example.com/$(x)?a=1&b=';'\n");
}

// A picture's type comes from its extension; what is not a picture by its bytes is refused.
TEST(ReadImageAsDataUrl, TypeByExtensionOfPicturesOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  // Strings holding a zero byte are given with their length, or they would end at it. A TIFF
  // passes as a picture but gets the general type, and so does ".png", which is a name without an
  // extension. "notes.png" has the right extension but not the bytes. As an example of the
  // encoding, FF D8 FF becomes "/9j/", while the two bytes of "BM" need one "=" of padding.
  const Case cases[] = {
      {"a.JPG", "\xFF\xD8\xFF", "data:image/jpeg;base64,/9j/"},
      {"a.jpeg", "\xFF\xD8\xFF", "data:image/jpeg;base64,/9j/"},
      {"a.b.png", png, "data:image/png;base64,iVBORw0KGgo="},
      {"a.gif", "GIF89a", "data:image/gif;base64,R0lGODlh"},
      {"a.bmp", "BM", "data:image/bmp;base64,Qk0="},
      {"a.WebP", std::string("RIFF\x04\x00\x00\x00WEBP", 12), "data:image/webp;base64,UklGRgQAAABXRUJQ"},
      {"a.tif", std::string("II*\0", 4), "data:application/octet-stream;base64,SUkqAA=="},
      {".png", png, "data:application/octet-stream;base64,iVBORw0KGgo="},
      {"noext", png, "data:application/octet-stream;base64,iVBORw0KGgo="},
      {"notes.png", "abc", "파일 읽기 실패: notes.png: 사진 파일이 아니에요"},
      {"empty.png", "", "파일 읽기 실패: empty.png: 빈 파일이에요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write_text(dir / c.name, c.bytes);
    const auto r = read_image_as_data_url((dir / c.name).string());
    EXPECT_EQ(r ? r->get<std::string>() : r.error(), c.expected);
  }
}

TEST(ReadImageAsDataUrl, UnreadableFiles) {
  testing::TempDir dir;
  auto r = read_image_as_data_url((dir / "missing.png").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "파일 읽기 실패: missing.png: 파일이 없어요");
  // A folder with a picture's name must get its own message. Both messages carry only the file
  // name, not the full path.
  fs::create_directory(dir / "사진.png");
  r = read_image_as_data_url((dir / "사진.png").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "파일 읽기 실패: 사진.png: 파일이 아니라 폴더예요");
}

}  // namespace
}  // namespace velmora::app
