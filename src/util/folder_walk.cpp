#include "util/folder_walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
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
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

std::vector<fs::path> walk_folder(const fs::path& root, const FolderWalk& walk) {
  const bool follow = walk.links == FolderLinks::kFollowedOnce;
  std::vector<fs::path> files;
  std::set<std::pair<dev_t, ino_t>> seen;
  const auto first_visit = [&](const fs::path& folder) {
    if (!follow) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return seen.insert({st.st_dev, st.st_ino}).second;
  };
  std::vector<fs::path> stack;
  if (first_visit(root)) stack.push_back(root);
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    // In name order, so that of two links to one folder the same one is walked every time.
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      const fs::path& path = entry.path();
      const std::string name = text::to_valid_utf8(path.filename().string());
      if (name.starts_with('.') || name.starts_with("~$")) continue;
      if (is_under(path, walk.excluded)) continue;
      std::error_code type_ec;
      if (entry.is_directory(type_ec)) {
        if (!follow && entry.is_symlink(type_ec)) continue;
        if (first_visit(path)) stack.push_back(path);
      } else if (!type_ec && entry.is_regular_file(type_ec) && (!walk.wanted || walk.wanted(path))) {
        files.push_back(path);
      }
    }
  }
  std::stable_sort(files.begin(), files.end());
  return files;
}

}  // namespace velmora::files
