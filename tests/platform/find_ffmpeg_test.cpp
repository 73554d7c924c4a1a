// Where the ffmpeg program is looked for, with temporary folders and a PATH of our own.
#include "platform/ffmpeg.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(FindFfmpeg, TakesTheAddonThenTheModelsFolderThenEachPathFolderInOrder) {
  testing::TempDir dir;
  const fs::path data = dir / "data", models = dir / "models", bin1 = dir / "bin1", bin2 = dir / "bin2";
  const fs::path addon = ffmpeg_addon_dir(data);
  EXPECT_EQ(addon, data / "addons" / "cctv");
  for (const fs::path& p : {addon, models, bin1, bin2}) fs::create_directories(p);
  // The leading colon and the double one put empty entries around the real folders; the search has
  // to step over them and still reach bin2.
  const std::string path_list = ":" + bin1.string() + "::" + bin2.string();
  // Writes a plain file with no execute permission, so being a regular file of that name is enough
  // to be found.
  auto put = [](const fs::path& folder) { std::ofstream(folder / "ffmpeg") << "x"; };

  // Files are added from the last place searched to the first and none is removed, so each new one
  // has to win over those already there.
  EXPECT_EQ(find_ffmpeg(data, models, path_list), std::nullopt);
  fs::create_directories(bin1 / "ffmpeg");  // a folder of that name does not count
  EXPECT_EQ(find_ffmpeg(data, models, path_list), std::nullopt);
  put(bin2);
  EXPECT_EQ(find_ffmpeg(data, models, path_list), bin2 / "ffmpeg");
  EXPECT_EQ(find_ffmpeg(data, models, std::nullopt), std::nullopt) << "no PATH, no PATH step";
  put(models);
  EXPECT_EQ(find_ffmpeg(data, models, path_list), models / "ffmpeg");
  put(addon);
  EXPECT_EQ(find_ffmpeg(data, models, path_list), addon / "ffmpeg");
}

TEST(FindFfmpeg, EmptyPathEntriesDoNotMeanTheCurrentFolder) {
  testing::TempDir dir;
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  std::ofstream(dir / "ffmpeg") << "x";
  // Two colons make three empty entries. Were one read as the current folder, the file just
  // written there would be found.
  const auto found = find_ffmpeg(dir / "data", dir / "models", std::string_view("::"));
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked.
  fs::current_path(here);
  EXPECT_EQ(found, std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
