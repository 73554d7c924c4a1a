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

}  // namespace
}  // namespace velmora
