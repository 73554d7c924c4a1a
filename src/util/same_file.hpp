#pragma once
// "Never write over the source": the one rule every save that is given a source checks its target by.
#include <filesystem>

namespace velmora::files {

// Both names lead to one file: equal after resolving links and dots, or one inode (hard links).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora::files
