#pragma once
// The one walk through a folder tree: the files below a folder, hidden (".") and lock ("~$") names
// and anything under an excluded folder left out, links passed over, sorted by path component by
// component.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace velmora::files {

// Whether `path` lies in `folder`, by whole components: "/a/bc" is not under "/a/b". Nothing lies
// under an empty folder.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// Why a link below the folder is not read: what it points to may lie outside the folder.
inline constexpr std::string_view kLinkPassedOver = "링크라 건너뜀 (폴더 밖을 가리킬 수 있어 읽지 않아요)";

struct FolderWalk {
  std::filesystem::path excluded;                            // empty: nothing left out
  std::function<bool(const std::filesystem::path&)> wanted;  // empty: every regular file
};

struct FolderFiles {
  std::vector<std::filesystem::path> files;  // the regular files the walk takes
  // Links below the root, never followed: those to folders, and those to files the walk would
  // take by their names (dangling ones included), so the caller can say what it passed over.
  std::vector<std::filesystem::path> links;
};

// The regular files below `root` that the walk takes, and the links it passed over, each in path
// order. The root itself may be reached through a link (it is the folder the user named). Folders
// that cannot be read are passed over.
FolderFiles walk_folder(const std::filesystem::path& root, const FolderWalk& walk);

}  // namespace velmora::files
