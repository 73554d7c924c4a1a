/*
 * Lists a folder tree from a stack of folders still to be read, leaves out the excluded part by
 * comparing path components with is_under(), and sorts the finds at the end.
 */
#include "util/folder_walk.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "util/text.hpp"

namespace velmora::files {

namespace fs = std::filesystem;

bool is_under(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    // The normal form of "/a/b/" ends in an empty component, which would not match the "c" of
    // "/a/b/c".
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

FolderFiles walk_folder(const fs::path& root, const FolderWalk& walk) {
  FolderFiles found;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    for (const auto& entry : entries) {
      const fs::path& path = entry.path();
      const std::string name = text::to_valid_utf8(path.filename().string());
      if (name.starts_with('.') || name.starts_with("~$")) continue;
      if (is_under(path, walk.excluded)) continue;
      std::error_code type_ec;
      // Asked before the type is known, so `wanted` is called for folders and links too; a folder
      // is entered whatever it answers.
      const bool wanted = !walk.wanted || walk.wanted(path);
      // Tested first because is_directory() follows links and would send the walk through one.
      if (entry.is_symlink(type_ec)) {
        // A link may point anywhere: outside the folder, or back up into it.
        std::error_code target_ec;
        if (wanted || fs::is_directory(path, target_ec)) found.links.push_back(path);
      } else if (entry.is_directory(type_ec)) {
        stack.push_back(path);
      } else if (!type_ec && entry.is_regular_file(type_ec) && wanted) {
        found.files.push_back(path);
      }
    }
  }
  // Paths compare by component, so "a/z" comes before "a-b", which plain text order would reverse.
  std::stable_sort(found.files.begin(), found.files.end());
  std::stable_sort(found.links.begin(), found.links.end());
  return found;
}

}  // namespace velmora::files
