#pragma once
// The folders the application reads and writes: its data folder and the user's home folder.
// Passed to everything that needs them, so tests can point them at a temporary folder.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace velmora::command {

// "com.corlane.velmora.{edition}" for the built edition.
std::string app_identifier();

class AppPaths {
 public:
  AppPaths(Result<std::filesystem::path> app_data, Result<std::filesystem::path> home)
      : app_data_(std::move(app_data)), home_(std::move(home)) {}

  // The data folder under the XDG data home, joined with the identifier, and $HOME.
  static AppPaths from_environment();

  // The application data folder, or the path resolver's message when it cannot be found.
  const Result<std::filesystem::path>& app_data() const { return app_data_; }
  const Result<std::filesystem::path>& home() const { return home_; }

 private:
  Result<std::filesystem::path> app_data_;
  Result<std::filesystem::path> home_;
};

// The application data folder, asked afresh at each use; the resolver's message when it has none.
inline Result<std::filesystem::path> app_data_dir(const AppPaths& paths) { return paths.app_data(); }

}  // namespace velmora::command
