/*
 * Exercises the file helpers against real folders, pipes, devices, links and locks. Writes go to a
 * temporary file beside the target and are then moved into place, so the tests look at the
 * folder's full listing as well as at the content. Other tests cover the refusal of anything but
 * regular files, the removal of old or abandoned files, the wording of failures, and the local
 * time format.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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
  // Directory iteration has no fixed order, so the names are sorted to compare with a literal
  // list. Dot files are included, which makes a leftover temporary file show up.
  std::ranges::sort(out);
  return out;
}

TEST(AtomicWrite, ReplacesWholeFileWithExactModeAndLeavesNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "settings.json";
  ASSERT_TRUE(files::atomic_write(target, "old content that is longer"));
  // The second text is shorter than the first, so writing over the old file without truncating it
  // would leave a tail. The mode must also replace the one the first write gave.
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
    // The temporary file lies in the target's own folder, because a rename is atomic only within
    // one file system.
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
  // The name now leads to a link while the writer still stands for the file it made. Commit must
  // notice this, or the rename would put the link in the target's place.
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
  // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends,
  // so a check made only after opening or reading could hang. The row with a trailing slash has an
  // empty filename(), yet the refusal must still name the folder.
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

TEST(RemoveStaleFiles, TakesOldFilesOnlyAndNeverFollowsLinks) {
  testing::TempDir dir;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const auto make = [&](const fs::path& p, bool old) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(files::atomic_write(p, "x"));
    // The age is set after the write, which would otherwise renew it. Five minutes is well past
    // the 60 seconds used as the limit below.
    if (old) fs::last_write_time(p, old_time);
  };
  make(dir / "a" / "0f2e.jpg", true);
  make(dir / "a" / "fresh.pdf", false);
  make(dir / "a" / "b" / "old.jpg", true);
  make(dir / "elsewhere" / "old.jpg", true);
  // The link itself is new but its target is old. Judging age through the link would delete it, so
  // its survival shows that links are not followed.
  fs::create_symlink(dir / "elsewhere" / "old.jpg", dir / "a" / "link.jpg");
  files::remove_stale_files(dir / "a", std::chrono::seconds(60));
  EXPECT_EQ(names_in(dir / "a"), (std::vector<std::string>{"b", "fresh.pdf", "link.jpg"}));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "old.jpg"));
}

// The first write into a folder removes the pending files there that no writer holds, whatever
// their age, and nothing else: not a file a writer holds, not another name, not a folder or a link
// of the pending form.
TEST(PendingFiles, TheFirstWriteIntoAFolderRemovesTheDeadOnesOnly) {
  testing::TempDir dir;
  const auto put = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
  put(".0011.vlm-tmp");
  put(".보고서.vlm-tmp.xlsx");
  put(".4c2a.vlm-tmp.mp4");
  put("clip.vlm-tmp.mp4");
  fs::create_directory(dir / ".d.vlm-tmp");
  fs::create_symlink(dir / "clip.vlm-tmp.mp4", dir / ".l.vlm-tmp");
  // A flock belongs to the open file description, not to the process. A lock held through this
  // descriptor therefore blocks another descriptor in the same test, just as a separate writer
  // would.
  const files::Fd writer(::open((dir / ".4c2a.vlm-tmp.mp4").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  ASSERT_TRUE(files::atomic_write(dir / "목록.xlsx", "x"));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".4c2a.vlm-tmp.mp4", ".d.vlm-tmp", ".l.vlm-tmp", "clip.vlm-tmp.mp4", "목록.xlsx"}));
}

// A full disk is said in Korean and, where the folder is known, with it: the system's English
// ("No space left on device") told the user nothing to do.
TEST(DiskFull, IsSaidAsSuchWithTheFolderWrittenInto) {
  testing::TempDir dir;
  // Each write to this device fails with ENOSPC, so no disk has to be filled.
  const files::Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  const auto written = files::write_all(full.get(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "디스크에 빈 공간이 없어요");
  // A folder reached through a descriptor is named as the user knows it.
  const files::Fd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const fs::path reached = fmt::format("/proc/self/fd/{}", folder.get());
  EXPECT_EQ(files::located_failure(written.error(), reached), "디스크에 빈 공간이 없어요 (" + dir.path().string() + ")");
  // Only the message about a full disk gets the folder added; other errors pass through unchanged.
  EXPECT_EQ(files::located_failure("Permission denied", reached), "Permission denied");
}

TEST(AtomicWrite, MissingFolderFailsWithSystemText) {
  testing::TempDir dir;
  const auto r = files::atomic_write(dir / "no" / "x.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(LocalTime, MillisecondsAreTruncated) {
  using namespace std::chrono;
  // 481999 microseconds are 481.999 milliseconds, so rounding would give .482. The checks stay
  // with the length, the separators and the fraction, since date and hour depend on the local time
  // zone.
  const auto t = timeutil::SystemTime(seconds(1700000000)) + microseconds(481999);
  const std::string s = timeutil::format_local_millis(t);
  ASSERT_EQ(s.size(), 23u);
  EXPECT_EQ(s.substr(19), ".481");
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], ' ');
}

}  // namespace
}  // namespace velmora
