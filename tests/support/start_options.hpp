#pragma once
// Start options for a test's own application: its data and home folders inside `dir`, the given
// models folder, and no sweep of the system temporary folder.
#include <filesystem>

#include "app/app.hpp"

namespace velmora::testing {

inline app::StartOptions start_options_in(const std::filesystem::path& dir, std::filesystem::path models) {
  app::StartOptions options;
  options.models_dir = std::move(models);
  options.app_data_dir = dir / "data";
  options.home_dir = dir / "home";
  options.clean_stale_pdf_dirs = false;
  return options;
}

}  // namespace velmora::testing
