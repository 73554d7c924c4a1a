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

TEST(WalkFolderFiles, KnownKindsInPathOrderAndLinkLoopsEnd) {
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
  fs::create_directory_symlink(root, root / "a" / "loop");
  fs::create_directory_symlink(root / "a", root / "c");
  const auto files = read::walk_folder_files(root, root / "out");
  EXPECT_EQ(files, (std::vector<fs::path>{root / "a" / "z.hwp", root / "b.txt", root / "outer.csv"}));
}

}  // namespace
}  // namespace velmora
