/*
 * Exercises the choice of a file name for a save: a proposed name is reduced to its last
 * component, placed in a named folder under a root, and numbered when something already holds it.
 * Each test builds that folder in a temporary directory and reads the outcome back from disk. The
 * immediate form leaves its name taken on return, while the pending form opens a hidden file and
 * leaves the final name absent, so both kinds of reservation have to be respected by later calls.
 */
#include "command/save_path.hpp"

#include <fstream>
#include <future>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::command {
namespace {

namespace fs = std::filesystem;

// Any content would do, since the tests look at whether the name exists. The parent folder must be
// there already, because a stream that fails to open reports nothing here.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(ResolveSavePath, PicksFirstFreeNumberedName) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string proposed;
    std::string expected;
  };
  // The number goes before the last extension and starts at 2. With "x.png" and "x3.png" present,
  // 2 is the first free number, so "x2.png" is chosen although 3 is taken. A leading dot does not
  // start an extension, so ".x" becomes ".x2". Input that leaves no usable name, such as ".." or a
  // bare drive, falls back to "결과", which is numbered like other names.
  const Case cases[] = {
      {"free name", {}, "x.jpg", "x.jpg"},
      {"taken once", {"x.jpg"}, "x.jpg", "x2.jpg"},
      {"taken twice", {"x.jpg", "x2.jpg"}, "x.jpg", "x3.jpg"},
      {"first gap wins", {"x.png", "x3.png"}, "x.png", "x2.png"},
      {"two full stops", {"x.tar.gz"}, "x.tar.gz", "x.tar2.gz"},
      {"no extension", {"결과"}, "결과", "결과2"},
      {"leading dot only", {".x"}, ".x", ".x2"},
      {"whole windows path", {}, "C:\\Users\\kim\\사진.jpg", "사진.jpg"},
      {"whole posix path", {}, "/home/kim/a.png", "a.png"},
      {"trailing separator and dot", {}, "a/b/.", "b"},
      {"empty gives default", {}, "", "결과"},
      {"default taken", {"결과"}, "", "결과2"},
      {"dot dot", {}, "..", "결과"},
      {"drive alone", {}, "C:", "결과"},
      {"root alone", {}, "\\", "결과"},
      {"network share root alone", {}, "\\\\server\\share", "결과"},
      {"folder counts as taken", {"dir/"}, "dir", "dir2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    const fs::path folder = root / "모자이크";
    fs::create_directories(folder);
    for (const auto& e : c.existing) {
      // A trailing slash marks an entry to be made as a folder; the slash is cut off before
      // creation. Entries must not be empty, as back() needs a character.
      if (e.back() == '/') {
        fs::create_directory(folder / e.substr(0, e.size() - 1));
      } else {
        touch(folder / e);
      }
    }
    const auto r = resolve_save_path(root.path(), "모자이크", c.proposed);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path(), folder / c.expected);
    EXPECT_TRUE(fs::exists(r->reach())) << "reached through the folder held open";
  }
}

TEST(ResolveSavePath, CreatesStorageAndSubFolder) {
  testing::TempDir root;
  const auto r = resolve_save_path(root / "storage" / "deep", "개인정보_가림", "a.pdf");
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::is_directory(root / "storage" / "deep" / "개인정보_가림"));
}

TEST(ResolveSavePath, FileInTheWayOfTheFolderIsAnError) {
  testing::TempDir root;
  touch(root / "모자이크");
  const auto r = resolve_save_path(root.path(), "모자이크", "a.jpg");
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(r.error().rfind("저장 폴더를 만들 수 없어요: ", 0), 0u) << r.error();
}

TEST(ResolveSavePath, ConcurrentSavesNeverShareAName) {
  testing::TempDir root;
  constexpr int kSaves = 16;
  std::vector<std::future<fs::path>> saves;
  for (int i = 0; i < kSaves; ++i) {
    // launch::async puts the calls on separate threads so that they can race. The lambda keeps
    // just the path and drops the result object, so a name has to stay taken after that object is
    // gone.
    saves.push_back(std::async(std::launch::async, [&] {
      return resolve_save_path(root.path(), "모자이크", "photo.jpg")->path();
    }));
  }
  std::set<fs::path> names;
  // The set collapses equal paths, so a single shared name would leave fewer than 16 entries.
  for (auto& s : saves) names.insert(s.get());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kSaves));
}

TEST(ReservePendingSavePath, KeepsTheNameFreeAndSkipsNamesTakenOrPending) {
  testing::TempDir root;
  const fs::path folder = root / "모자이크";
  fs::create_directories(folder);
  touch(folder / "v_모자이크.mp4");
  const auto first = reserve_pending_save_path(root.path(), "모자이크", "v_모자이크.mp4");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->place.path(), folder / "v_모자이크2.mp4");
  EXPECT_FALSE(fs::exists(first->place.path())) << "nothing shows under the name while the file is made";
  // The pending name is a dot, the numbered stem, ".vlm-tmp" and the original extension, so the
  // number chosen for the final name appears in it too.
  EXPECT_EQ(first->pending_name, ".v_모자이크2.vlm-tmp.mp4");
  EXPECT_TRUE(fs::exists(folder / first->pending_name));
  // The pending file is the one held open for writing.
  ASSERT_TRUE(files::write_all(first->pending->get(), "video"));
  EXPECT_EQ(*files::read_all(folder / first->pending_name), "video");
  // A second save of the same name while the first is made gets the next one.
  const auto second = reserve_pending_save_path(root.path(), "모자이크", "v_모자이크.mp4");
  // "v_모자이크2.mp4" is still absent from disk at this point, so the pending file of the first save,
  // which is still in scope, is what pushes this one on to 3.
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->place.path(), folder / "v_모자이크3.mp4");
}

}  // namespace
}  // namespace velmora::command
