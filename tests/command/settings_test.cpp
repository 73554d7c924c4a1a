/*
 * Checks how the settings record travels between memory and settings.json, and how the storage
 * root is derived from it. Loading is all or nothing: text that fails to parse yields a default
 * record and no error, whereas saving reports its failures. An update reads, changes and rewrites
 * the whole record, which must hold up when several threads do it at once. The last tests follow a
 * stored folder, or its absence, through to the root used for saves.
 */
#include "command/settings.hpp"

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::command {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

// The data and home folders are different children of the temporary directory, so a result shows
// which of the two was used. Neither is created here.
AppPaths paths_in(const testing::TempDir& dir) {
  return AppPaths(dir / "data", dir / "home");
}

TEST(LoadSettings, ReadsFileBytesIntoTheRecord) {
  AppSettings stored_dir;
  stored_dir.storage_dir = "D:\\자료";
  AppSettings all;
  all.cpu_only = true;
  all.storage_dir = "/srv/x";
  all.our_biz_no = "123-45-67890";
  all.last_db = "/a.db";
  all.phone_port = 8080;
  all.phone_token = "tok";
  AppSettings port_only;
  port_only.phone_port = 65535;
  // The array form fills fields by position, in the order they are written to the file: true goes
  // to cpu_only and "s" to storage_dir. Fields past the end of a short array keep their defaults.
  AppSettings array_prefix;
  array_prefix.cpu_only = true;
  array_prefix.storage_dir = "s";

  struct Case {
    const char* name;
    std::string bytes;
    AppSettings expected;
  };
  // An expected value of {} means the whole record is refused, not just the bad field: a port of
  // 70000 beside cpu_only true still gives cpu_only false. The port has to be written as a plain
  // integer, so 8080.0 and 1e3 fail despite being whole numbers. Unknown keys may repeat, but a
  // known key given twice is refused.
  const Case cases[] = {
      {"empty object", "{}", {}},
      {"only storage_dir", R"({"storage_dir": "D:\\자료"})", stored_dir},
      {"every field", R"({"cpu_only":true,"storage_dir":"/srv/x","our_biz_no":"123-45-67890",)"
                      R"("last_db":"/a.db","phone_port":8080,"phone_token":"tok"})",
       all},
      {"blanks around", " \t\r\n{\"phone_port\": 65535}\n ", port_only},
      {"unknown keys skipped", R"({"x": [1, {"y": null}], "x": 2, "phone_port": 65535})", port_only},
      {"array form", R"([true, "s"])", array_prefix},
      {"cpu_only as string", R"({"cpu_only": "true", "phone_port": 1})", {}},
      {"port too large", R"({"phone_port": 70000, "cpu_only": true})", {}},
      {"port negative", R"({"phone_port": -1})", {}},
      {"port with fraction", R"({"phone_port": 8080.0})", {}},
      {"port with exponent", R"({"phone_port": 1e3})", {}},
      {"port as string", R"({"phone_port": "8080"})", {}},
      {"null text", R"({"storage_dir": null, "cpu_only": true})", {}},
      {"known key twice", R"({"cpu_only": true, "cpu_only": true})", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"cpu_only\": true}", {}},
      {"text after object", R"({"cpu_only": true} x)", {}},
      {"two objects", R"({"cpu_only": true}{})", {}},
      {"empty file", "", {}},
      {"not an object", "true", {}},
      {"array too long", R"([true, "", "", "", 0, "", 1])", {}},
      {"array wrong type", R"([1])", {}},
      {"invalid utf-8", "{\"storage_dir\": \"\xff\"}", {}},
      {"case differs", R"({"CPU_ONLY": true})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto paths = paths_in(dir);
    write_text(*settings_path(paths), c.bytes);
    EXPECT_EQ(load_settings(paths), c.expected);
  }
}

TEST(LoadSettings, DefaultsWithoutFileOrDataFolder) {
  testing::TempDir dir;
  EXPECT_EQ(load_settings(paths_in(dir)), AppSettings{});
  // AppPaths can carry a failure in place of either folder. There is then no settings path, and
  // loading still answers with defaults.
  const AppPaths nowhere(fail("no data folder"), fail("no home"));
  EXPECT_FALSE(settings_path(nowhere));
  EXPECT_EQ(load_settings(nowhere), AppSettings{});
}

TEST(SaveSettings, WritesTheExactEightLines) {
  // Fields at their defaults are written out too, so the file has the same eight lines whatever
  // was changed. There is no newline after the closing brace.
  EXPECT_EQ(render_settings({}),
            "{\n  \"cpu_only\": false,\n  \"storage_dir\": \"\",\n  \"our_biz_no\": \"\",\n"
            "  \"last_db\": \"\",\n  \"phone_port\": 0,\n  \"phone_token\": \"\"\n}");
  AppSettings s;
  s.cpu_only = true;
  s.storage_dir = "C:\\Users\\김/문서 \"a\"";
  s.our_biz_no = std::string("\b\t\n\f\r\x01\x1f\x7f", 8);
  s.phone_port = 65535;
  EXPECT_EQ(render_settings(s),
            "{\n  \"cpu_only\": true,\n  \"storage_dir\": \"C:\\\\Users\\\\김/문서 \\\"a\\\"\",\n"
            "  \"our_biz_no\": \"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\",\n  \"last_db\": \"\",\n"
            "  \"phone_port\": 65535,\n  \"phone_token\": \"\"\n}");
  // Parsing the rendered text has to give back the same record, which ties the escaping rules of
  // the writer to those of the reader.
  EXPECT_EQ(parse_settings(render_settings(s)), s);
}

TEST(SaveSettings, CreatesFolderAndReplacesTheFileWhole) {
  testing::TempDir dir;
  const auto paths = paths_in(dir);
  AppSettings s;
  s.storage_dir = "D:\\자료";
  ASSERT_TRUE(save_settings(paths, s));
  EXPECT_EQ(*files::read_all(dir / "data" / "settings.json"), render_settings(s));
  EXPECT_EQ(load_settings(paths), s);
  // A leftover temporary file would mean that the write had not been finished by moving it over
  // the target.
  EXPECT_TRUE(testing::temporary_files_in(dir / "data").empty());
}

TEST(SaveSettings, Failures) {
  const AppPaths nowhere(fail("no data folder"), fail("no home"));
  auto r = save_settings(nowhere, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "설정 폴더를 찾을 수 없습니다");

  testing::TempDir dir;
  // A plain file takes the place of the data folder, so the folder cannot be made and the save
  // fails for a reason known in advance. The text after the prefix is the system's own message for
  // that error.
  write_text(dir / "data", "a file where the folder should be");
  r = save_settings(paths_in(dir), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "설정 저장 실패: Not a directory");
}

TEST(UpdateSettings, ChangesOneFieldAndDropsUnknownKeys) {
  testing::TempDir dir;
  const auto paths = paths_in(dir);
  write_text(*settings_path(paths), R"({"last_db": "/a.db", "extra": 1})");
  // The callback changes the record that was loaded. last_db survives because the record has a
  // field for it; "extra" has none and is gone once the file is written again.
  const auto r = update_settings(paths, [](AppSettings& s) { s.cpu_only = true; });
  ASSERT_TRUE(r);
  const std::string text = *files::read_all(*settings_path(paths));
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(load_settings(paths).last_db, "/a.db");
  EXPECT_TRUE(load_settings(paths).cpu_only);
}

// Each update is a read, a change and a write. If two threads read the same value, one increment
// would be lost, so the final count of 8 * 10 = 80 holds only when the whole sequence is
// exclusive. phone_port serves as the counter, and 80 stays well inside the range the loader
// accepts.
TEST(UpdateSettings, ConcurrentUpdatesKeepEveryChange) {
  testing::TempDir dir;
  const auto paths = paths_in(dir);
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // A failed ASSERT returns from this lambda alone. The other threads carry on, and the
        // joins below still run.
        ASSERT_TRUE(update_settings(paths, [](AppSettings& s) { ++s.phone_port; }));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_settings(paths).phone_port, kThreads * kEach);
}

TEST(StorageRoot, ChoosesSettingThenHomeThenDataFolder) {
  testing::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path data = dir / "data";
  struct Case {
    const char* name;
    std::string storage_dir;
    bool has_home;
    fs::path expected;
  };
  // A value made up of blanks counts as unset, and the wide space U+3000 is one of those blanks. A
  // value with other characters is used exactly as stored, so "  /srv/x " keeps its spaces.
  // Without a home folder the root is the data folder itself, with no "Velmora" below it.
  const Case cases[] = {
      {"unset", "", true, home / "Velmora"},
      {"blanks only", " \t\u3000", true, home / "Velmora"},
      {"chosen", "/srv/공유", true, "/srv/공유"},
      {"blanks kept", "  /srv/x ", true, "  /srv/x "},
      {"no home", "", false, data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both arms are spelled out as Result<fs::path> because the conditional operator needs one
    // common type for a path and a failure.
    const AppPaths paths(data, c.has_home ? Result<fs::path>(home) : Result<fs::path>(fail("x")));
    AppSettings s;
    s.storage_dir = c.storage_dir;
    ASSERT_TRUE(save_settings(paths, s));
    const auto root = storage_root(paths);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, c.expected);
  }
  const AppPaths nowhere(fail("데이터 폴더 없음"), fail("no home"));
  const auto root = storage_root(nowhere);
  ASSERT_FALSE(root);
  // When both folders are missing, the error passed on is the one from the data folder, the last
  // choice tried.
  EXPECT_EQ(root.error(), "데이터 폴더 없음");
}

TEST(ResolveSavePathInStorage, UsesTheStorageRoot) {
  testing::TempDir dir;
  // No settings file exists here, so the root is the default one under home. This overload takes
  // the paths and finds the root itself.
  const auto r = resolve_save_path(paths_in(dir), "모자이크", "a.jpg");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path(), dir / "home" / "Velmora" / "모자이크" / "a.jpg");
}

}  // namespace
}  // namespace velmora::command
