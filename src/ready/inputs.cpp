/*
 * Turns a mixed list of files and folders into one flat list of entries, in the order given.
 * Folders are walked and their files and links merged into path order, while single files are
 * taken directly. A second pass over the whole list drops repeats by file identity, so the order
 * built first decides which name survives.
 */
#include "ready/inputs.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "util/file_kind.hpp"
#include "util/files.hpp"
#include "util/folder_walk.hpp"
#include "util/text.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;

namespace {

bool has_kind(const fs::path& p) { return files::file_kind_of(p).has_value(); }

bool is_picture(const fs::path& p) { return files::file_kind_of(p) == files::FileKind::Image; }

std::string rel_text(const fs::path& p) {
  std::string s = text::to_valid_utf8(p.generic_string());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

std::vector<ReadyInput> collect_ready_inputs(const std::vector<std::string>& paths, const fs::path& out_dir) {
  std::vector<ReadyInput> items;
  for (const auto& given : paths) {
    const fs::path path(given);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      fs::path named = path.lexically_normal();
      if (!named.has_filename()) named = named.parent_path();  // "a/b/" is the folder b
      const std::string folder_name = text::to_valid_utf8(named.filename().string());
      const files::FolderFiles walked = files::walk_folder(path, {.excluded = out_dir, .wanted = has_kind});
      std::vector<std::pair<fs::path, bool>> found;
      for (const auto& file : walked.files) found.emplace_back(file, false);
      for (const auto& link : walked.links) found.emplace_back(link, true);
      // The walk gives files and links as two lists; sorting the pairs by path interleaves them.
      std::stable_sort(found.begin(), found.end());
      for (const auto& [file, link] : found) {
        if (is_picture(file)) continue;
        const std::string rel = rel_text(file.lexically_relative(path));
        // Given /a/b, the file /a/b/c/d.hwp is listed as b/c/d.hwp; the root folder has no name,
        // so its files keep the bare relative path.
        items.push_back({file, folder_name.empty() ? rel : fmt::format("{}/{}", folder_name, rel), link});
      }
    } else if (fs::is_regular_file(path, ec) && has_kind(path) && !files::is_under(path, out_dir)) {
      items.push_back({path, text::to_valid_utf8(path.filename().string())});
    }
  }
  // A file reached twice (a folder and its sub-folder both given, a link, "a/./b") is one document:
  // the first way it was reached names it.
  std::vector<ReadyInput> kept;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (auto& item : items) {
    struct stat st {};
    // Links skip this check and never enter the set, so listing one cannot make its target count
    // as seen. A file whose stat fails is kept too.
    if (!item.link && ::stat(item.path.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
    kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace velmora::ready
