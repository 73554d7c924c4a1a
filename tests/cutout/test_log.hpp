#pragma once
// The application log of this test program: one file for the whole process, set on first use.
#include <cstddef>
#include <filesystem>
#include <string>

#include "util/log.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::cutout::testing {

inline const std::filesystem::path& test_log() {
  static const velmora::testing::TempDir dir;
  static const std::filesystem::path file = [] {
    logging::set_log_path(dir / "app.log");
    return logging::log_path();
  }();
  return file;
}

// The lines written to the log so far.
inline std::string log_text() {
  auto text = files::read_all(test_log());
  return text ? *text : std::string();
}

}  // namespace velmora::cutout::testing
