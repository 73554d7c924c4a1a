#pragma once
// The one walk through a folder tree: the files below a folder, hidden (".") and lock ("~$") names
// and anything under an excluded folder left out, sorted by path component by component.
#include <filesystem>
#include <functional>
#include <vector>

namespace velmora::files {

// Whether `path` lies in `folder`, by whole components: "/a/bc" is not under "/a/b". Nothing lies
// under an empty folder.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// What the walk does with a link to a folder.
enum class FolderLinks {
  kSkipped,       // not entered: only the folders really below the root are walked
  kFollowedOnce,  // entered once per folder, so a folder linking to itself ends; of two links to one
                  // folder, the first by name is walked
};

struct FolderWalk {
  FolderLinks links = FolderLinks::kSkipped;
  std::filesystem::path excluded;                            // empty: nothing left out
  std::function<bool(const std::filesystem::path&)> wanted;  // empty: every regular file
};

// The regular files (links to files included) below `root` that the walk takes. Folders that
// cannot be read are passed over.
std::vector<std::filesystem::path> walk_folder(const std::filesystem::path& root, const FolderWalk& walk);

}  // namespace velmora::files
