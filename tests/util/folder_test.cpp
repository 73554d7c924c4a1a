#include "util/folder.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(Folder, MakesSubFoldersThroughTheOpenFolderAndWritesIntoThem) {
  testing::TempDir dir;
  auto out = files::Folder::open(dir / "결과" / "사진");
  ASSERT_TRUE(out) << out.error();
  auto sub = out->below("쿠팡/대표");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(sub->path(), dir / "결과" / "사진" / "쿠팡" / "대표");
  EXPECT_EQ(sub->shown("a.jpg"), dir / "결과" / "사진" / "쿠팡" / "대표" / "a.jpg");
  ASSERT_TRUE(files::atomic_write(sub->reach("a.jpg"), "jpeg"));
  EXPECT_EQ(*files::read_all(dir / "결과" / "사진" / "쿠팡" / "대표" / "a.jpg"), "jpeg");
  // An existing folder is entered as it is.
  auto again = out->below("쿠팡");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::exists(again->reach("대표/a.jpg")));
}

// Someone who can write into the output folder plants a link where a sub-folder will be made or
// entered: nothing is written where it points, and the refusal names the link.
TEST(Folder, RefusesALinkWhereASubFolderIsMadeOrEnteredNamingIt) {
  testing::TempDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(dir / "out" / "a");
  fs::create_symlink(outside, dir / "out" / "링크");
  fs::create_symlink(outside, dir / "out" / "a" / "b");
  fs::create_symlink(dir / "nowhere", dir / "out" / "dangling");
  fs::create_symlink(dir / "out" / "a", dir / "out" / "to-own-folder");
  auto out = files::Folder::open(dir / "out");
  ASSERT_TRUE(out) << out.error();
  const struct {
    const char* below;
    fs::path link;
  } cases[] = {
      {"링크", dir / "out" / "링크"},
      {"a/b/c", dir / "out" / "a" / "b"},
      {"dangling", dir / "out" / "dangling"},
      {"to-own-folder", dir / "out" / "to-own-folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    for (const bool create : {true, false}) {
      auto sub = out->below(c.below, create);
      ASSERT_FALSE(sub);
      EXPECT_EQ(sub.error(), fmt::format("링크로 된 폴더에는 쓰지 않아요: {}", c.link.string()));
    }
  }
  auto made = out->make_new("링크");
  EXPECT_TRUE(made && !*made);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// The folder is held open: a link swapped in under its name after it was entered changes nothing.
TEST(Folder, WritesIntoTheFolderEnteredEvenWhenItsNameIsSwappedForALink) {
  testing::TempDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  auto out = files::Folder::open(dir / "out");
  ASSERT_TRUE(out);
  auto sub = out->below("ai-ready");
  ASSERT_TRUE(sub);
  fs::rename(dir / "out" / "ai-ready", dir / "out" / "moved");
  fs::create_symlink(outside, dir / "out" / "ai-ready");
  ASSERT_TRUE(files::atomic_write(sub->reach("a.json"), "{}"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(*files::read_all(dir / "out" / "moved" / "a.json"), "{}");
}

TEST(Folder, MakesANewFolderOnlyWhereNothingIs) {
  testing::TempDir dir;
  auto out = files::Folder::open(dir / "out");
  ASSERT_TRUE(out);
  auto first = out->make_new("job");
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  EXPECT_EQ((*first)->path(), dir / "out" / "job");
  auto second = out->make_new("job");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  for (const char* bad : {"", ".", "..", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(out->make_new(bad));
  }
  EXPECT_FALSE(out->below("../out"));
}


// The program's own folders in the data folder: a link in place of one (or of a folder on its way)
// receives nothing and has nothing done to its target, also when the folder was held open before.
TEST(HeldFolder, OpensTheDataFoldersOwnFoldersOnceAndNeverThroughALink) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path outside = dir / "outside";
  fs::create_directories(data / "addons");
  fs::create_directories(outside);
  fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const auto outside_mode = fs::status(outside).permissions();
  fs::create_symlink(outside, data / "phone-inbox");
  fs::create_symlink(outside, data / "addons" / "cctv");
  struct Case {
    const char* relative;
    bool owner_only;
    bool made;
  };
  const Case cases[] = {
      {"phone-inbox", true, false}, {"addons/cctv", false, false}, {"batch", false, true}, {"counts", false, true},
      {"watch", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto held = files::held_folder(data, c.relative, c.owner_only);
    ASSERT_EQ(held.has_value(), c.made);
    if (!c.made) {
      EXPECT_EQ(held.error(), fmt::format(fmt::runtime(files::kLinkedFolder), (data / c.relative).string()));
      continue;
    }
    ASSERT_TRUE(files::atomic_write(*held / "a.json", "{}"));
    EXPECT_EQ(*files::read_all(data / c.relative / "a.json"), "{}");
    if (c.owner_only) {
      EXPECT_EQ(fs::status(data / c.relative).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // Swapped for a link after it was opened: what is written by its path still lands in it.
    fs::rename(data / c.relative, dir / "moved");
    fs::create_symlink(outside, data / c.relative);
    auto again = files::held_folder(data, c.relative, c.owner_only);
    ASSERT_TRUE(again);
    ASSERT_TRUE(files::atomic_write(*again / "b.json", "{}"));
    EXPECT_TRUE(fs::exists(dir / "moved" / "b.json"));
    fs::remove(data / c.relative);
    fs::remove_all(dir / "moved");
    // Removed: made afresh when asked again.
    auto afresh = files::held_folder(data, c.relative, c.owner_only);
    ASSERT_TRUE(afresh) << afresh.error();
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(data / c.relative)));
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(fs::status(outside).permissions(), outside_mode);
}

}  // namespace
}  // namespace velmora
