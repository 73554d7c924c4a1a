#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

TEST(AtomicWrite, ReplacesWholeFileWithExactModeAndLeavesNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "settings.json";
  ASSERT_TRUE(files::atomic_write(target, "old content that is longer"));
  ASSERT_TRUE(files::atomic_write(target, "new", 0600));
  EXPECT_EQ(*files::read_all(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(SafeWrite, AnUncommittedFileIsRemovedAndAFileSwappedUnderItsNameIsRefused) {
  testing::TempDir dir;
  const auto target = dir / "표.xlsx";
  {
    auto file = files::SafeWrite::begin(target);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->temp_path().parent_path(), dir.path());
    EXPECT_TRUE(file->temp_path().filename().string().ends_with(".vlm-tmp"));
    ASSERT_TRUE(file->write("half"));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());

  // A library writing by name must have written the very file made; a link put in its place is not
  // renamed over the target.
  const auto outside = dir / "outside";
  ASSERT_TRUE(files::atomic_write(outside, "private"));
  auto file = files::SafeWrite::begin(target);
  ASSERT_TRUE(file);
  fs::remove(file->temp_path());
  fs::create_symlink(outside, file->temp_path());
  const auto committed = file->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), fmt::format("일반 파일이 아닙니다: {}", file->temp_path().filename().string()));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(*files::read_all(outside), "private");
}

TEST(OpenRegular, RefusesWhatIsNoRegularFileAtOnceNamingIt) {
  testing::TempDir dir;
  const auto fifo = dir / "x.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "폴더.pdf");
  const std::pair<fs::path, std::string_view> cases[] = {
      {fifo, "x.xlsx"}, {dir / "폴더.pdf", "폴더.pdf"}, {dir / "폴더.pdf/", "폴더.pdf"}, {"/dev/zero", "zero"}};
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    const std::string refusal = fmt::format("일반 파일이 아닙니다: {}", name);
    const auto read = files::read_all(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), refusal);
    EXPECT_EQ(files::refuse_irregular(path), refusal);
  }
  ASSERT_TRUE(files::atomic_write(dir / "a.txt", "text"));
  EXPECT_EQ(*files::read_all(dir / "a.txt"), "text");
  EXPECT_EQ(files::refuse_irregular(dir / "a.txt"), std::nullopt);
  EXPECT_EQ(files::refuse_irregular(dir / "없음"), std::nullopt);
  EXPECT_EQ(files::read_all(dir / "없음").error(), "No such file or directory");
}

TEST(RemoveStaleFiles, TakesOldTemporaryFilesOnlyAndNeverFollowsLinks) {
  testing::TempDir dir;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const auto make = [&](const fs::path& p, bool old) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(files::atomic_write(p, "x"));
    if (old) fs::last_write_time(p, old_time);
  };
  make(dir / "a" / ".0011.vlm-tmp", true);
  make(dir / "a" / "b" / "c.vlm-tmp.mp4", true);
  make(dir / "a" / "fresh.vlm-tmp", false);
  make(dir / "a" / "kept.json", true);
  make(dir / "elsewhere" / "old.vlm-tmp", true);
  fs::create_directory_symlink(dir / "elsewhere", dir / "a" / "link");
  files::remove_stale_files(dir / "a", std::chrono::seconds(60), 2);
  EXPECT_FALSE(fs::exists(dir / "a" / ".0011.vlm-tmp"));
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c.vlm-tmp.mp4"));
  EXPECT_TRUE(fs::exists(dir / "a" / "fresh.vlm-tmp"));
  EXPECT_TRUE(fs::exists(dir / "a" / "kept.json"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "old.vlm-tmp"));

  files::remove_stale_files(dir / "a", std::chrono::seconds(60), 0, true);
  EXPECT_FALSE(fs::exists(dir / "a" / "kept.json"));
  EXPECT_TRUE(fs::exists(dir / "a" / "fresh.vlm-tmp"));
}

TEST(AtomicWrite, MissingFolderFailsWithSystemText) {
  testing::TempDir dir;
  const auto r = files::atomic_write(dir / "no" / "x.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(LocalTime, MillisecondsAreTruncated) {
  using namespace std::chrono;
  const auto t = timeutil::SystemTime(seconds(1700000000)) + microseconds(481999);
  const std::string s = timeutil::format_local_millis(t);
  ASSERT_EQ(s.size(), 23u);
  EXPECT_EQ(s.substr(19), ".481");
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], ' ');
}

}  // namespace
}  // namespace velmora
