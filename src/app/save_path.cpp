#include "app/save_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "util/files.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultName = "결과";

bool is_drive(std::string_view c) {
  return c.size() == 2 && c[1] == ':' &&
         ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

enum class Reserve { kReserved, kTaken };

// Creates the file exclusively. A path that cannot be examined counts as free: the caller's
// write will report the real problem.
Reserve reserve(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return Reserve::kReserved;
  }
  return errno == EEXIST ? Reserve::kTaken : Reserve::kReserved;
}

}  // namespace

std::string last_name_component(std::string_view proposed) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= proposed.size(); ++i) {
    if (i == proposed.size() || proposed[i] == '/' || proposed[i] == '\\') {
      std::string_view part = proposed.substr(start, i - start);
      // A drive prefix belongs to the path's root, not to a name ("C:x" names x).
      if (parts.empty() && start == 0 && part.size() >= 2 && is_drive(part.substr(0, 2))) {
        part.remove_prefix(2);
      }
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  if (parts.empty() || parts.back() == "..") return std::string(kDefaultName);
  return std::string(parts.back());
}

std::pair<std::string, std::string> split_stem_ending(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(file_name), ""};
  return {std::string(file_name.substr(0, dot)), std::string(file_name.substr(dot))};
}

Result<fs::path> resolve_save_path(const fs::path& storage_root, std::string_view sub_folder,
                                   std::string_view proposed_name) {
  const fs::path folder = storage_root / fs::path(std::string(sub_folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    const std::string why = ec ? ec.message() : files::errno_text(ENOTDIR);
    return fail(fmt::format("저장 폴더를 만들 수 없어요: {}", why));
  }
  const std::string name = last_name_component(proposed_name);
  if (const fs::path first = folder / name; reserve(first) == Reserve::kReserved) return first;
  const auto [stem, ending] = split_stem_ending(name);
  for (unsigned long long n = 2;; ++n) {
    const fs::path candidate = folder / fmt::format("{}{}{}", stem, n, ending);
    if (reserve(candidate) == Reserve::kReserved) return candidate;
  }
}

}  // namespace velmora::app
