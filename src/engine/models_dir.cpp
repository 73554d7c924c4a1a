/*
 * Lists the places where the models folder may be, nearest to the program first, and picks the
 * first that is a folder.
 */
#include "engine/models_dir.hpp"

#include <system_error>
#include <vector>

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr int kAncestors = 6;
constexpr const char* kFolder = "models";

}  // namespace

fs::path resolve_models_dir_from(const std::optional<fs::path>& program, const fs::path& build_dir,
                                 const fs::path& working_dir) {
  std::vector<fs::path> candidates;
  if (program && program->has_parent_path()) {
    fs::path dir = program->parent_path();
    candidates.push_back(dir / kFolder);
    // For `/a/b/prog` the candidates are `/a/b/models`, `/a/models` and `/models`; the root is its
    // own parent, which ends the climb early.
    for (int i = 0; i < kAncestors && dir.has_parent_path() && dir.parent_path() != dir; ++i) {
      dir = dir.parent_path();
      candidates.push_back(dir / kFolder);
    }
  }
  candidates.push_back(build_dir / kFolder);
  candidates.push_back(working_dir / kFolder);
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return c;
  }
  // The list is never empty, as the build and working folders are added unconditionally; the path
  // returned here need not exist.
  return candidates.front();
}

fs::path resolve_models_dir() {
  std::error_code ec;
  std::optional<fs::path> program;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable link the program's own folders are left out of the search.
  if (!ec) program = exe;
  fs::path cwd = fs::current_path(ec);
  if (ec) cwd = ".";
  return resolve_models_dir_from(program, VELMORA_PROJECT_DIR, cwd);
}

}  // namespace velmora::engine
