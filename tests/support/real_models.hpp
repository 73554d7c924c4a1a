#pragma once
// Tests that need a real model or photo file (installed by scripts/download_models.sh, or shared
// with this team's machines) skip when it is absent, with the reason. In CI (CI=true) an absent file
// fails the test instead, naming the file: CI installs every model the registries carry.
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace velmora::testing {

// True when `file` exists; otherwise false, after recording a failure under CI.
inline bool real_file_present(const std::filesystem::path& file) {
  if (std::filesystem::exists(file)) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") ADD_FAILURE() << "missing file: " << file.string();
  return false;
}

}  // namespace velmora::testing
