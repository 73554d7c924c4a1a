/*
 * Tries the purely textual comparison first and asks the file system only when that finds no
 * match.
 */
#include "util/same_file.hpp"

#include <system_error>

namespace velmora::files {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  const auto ca = fs::weakly_canonical(a, ec);
  if (!ec) {
    const auto cb = fs::weakly_canonical(b, ec);
    if (!ec && ca == cb) return true;
  }
  // Hard links resolve to different paths, so only this test catches them; an error counts as
  // different.
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace velmora::files
