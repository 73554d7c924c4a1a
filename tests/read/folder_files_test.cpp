#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "read/read.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Links are never followed: to the folder itself, to a folder inside or outside it, or to a file
// outside; each is listed apart, so a report can say it was passed over.
TEST(WalkFolderFiles, KnownKindsInPathOrderAndLinksPassedOver) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  touch(root / "b.txt");
  touch(root / "a" / "z.hwp");
  touch(root / "a" / ".hidden.txt");
  touch(root / "~$lock.docx.txt");
  touch(root / "note.xyz");
  touch(root / ".git" / "x.txt");
  touch(root / "out" / "report.csv");
  touch(root / "outer.csv");
  touch(dir / "outside" / "secret.txt");
  fs::create_directory_symlink(root, root / "a" / "loop");
  fs::create_directory_symlink(root / "a", root / "c");
  fs::create_directory_symlink(dir / "outside", root / "shared");
  fs::create_symlink(dir / "outside" / "secret.txt", root / "a" / "secret.txt");
  fs::create_symlink(dir / "outside" / "secret.txt", root / "a" / "secret.xyz");
  fs::create_symlink(dir / "nowhere.txt", root / "gone.txt");
  const auto walked = read::walk_folder_files(root, root / "out");
  EXPECT_EQ(walked.files, (std::vector<fs::path>{root / "a" / "z.hwp", root / "b.txt", root / "outer.csv"}));
  EXPECT_EQ(walked.links, (std::vector<fs::path>{root / "a" / "loop", root / "a" / "secret.txt", root / "c",
                                                 root / "gone.txt", root / "shared"}));
}

}  // namespace
}  // namespace velmora
