#include "read/read.hpp"
#include "util/folder_walk.hpp"

namespace velmora::read {

std::vector<std::filesystem::path> walk_folder_files(const std::filesystem::path& root,
                                                     const std::filesystem::path& excluded) {
  return files::walk_folder(root, {.links = files::FolderLinks::kFollowedOnce,
                                   .excluded = excluded,
                                   .wanted = [](const auto& path) { return files::file_kind_of(path).has_value(); }});
}

}  // namespace velmora::read
