#include "util/files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace velmora {
namespace {

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "settings.json";
  ASSERT_TRUE(files::atomic_write(target, "old content that is longer"));
  ASSERT_TRUE(files::atomic_write(target, "new"));
  EXPECT_EQ(*files::read_all(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.vlm-tmp"));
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
