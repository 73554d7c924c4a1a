// Build tool: packs every file under a folder into the embedded asset table.
//   velmora-embed-assets <folder> <output.cpp>
// Hidden files and folders (".vite") are left out. The output is rewritten only when it changes.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "shell/asset_pack.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <output.cpp>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];

  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto bytes = velmora::files::read_all(it->path());
    if (!bytes) {
      std::fprintf(stderr, "embed-assets: %s: %s\n", it->path().c_str(), bytes.error().c_str());
      return 1;
    }
    // Appended, not "/" + name: GCC 12 warns falsely (-Wrestrict) on that form in optimised builds.
    std::string key = "/";
    key += it->path().lexically_relative(root).generic_string();
    files[key] = std::move(*bytes);
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "embed-assets: no files under %s\n", root.c_str());
    return 1;
  }

  auto pack = velmora::shell::pack_assets(files);
  if (!pack) {
    std::fprintf(stderr, "embed-assets: %s\n", pack.error().c_str());
    return 1;
  }
  const std::string text = velmora::shell::render_asset_table(*pack, root.generic_string());
  const auto old = velmora::files::read_all(output);
  if (!old || *old != text) {
    if (auto written = velmora::files::atomic_write(output, text); !written) {
      std::fprintf(stderr, "embed-assets: %s: %s\n", output.c_str(), written.error().c_str());
      return 1;
    }
  }
  std::size_t stored = 0;
  for (const auto& b : pack->blobs) stored += b.size();
  std::printf("embed-assets: %zu files stored as %zu bytes in %zu copies\n", pack->rows.size(), stored,
              pack->blobs.size());
  return 0;
}
