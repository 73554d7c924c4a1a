/*
 * Walks a folder through files::walk_folder with a filter that accepts only paths whose kind
 * files::file_kind_of knows.
 */
#include "read/read.hpp"

namespace velmora::read {

files::FolderFiles walk_folder_files(const std::filesystem::path& root, const std::filesystem::path& excluded) {
  return files::walk_folder(root, {.excluded = excluded,
                                   .wanted = [](const auto& path) { return files::file_kind_of(path).has_value(); }});
}

}  // namespace velmora::read
