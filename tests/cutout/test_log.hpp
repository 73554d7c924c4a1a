#pragma once
// The application log of this test program, and what it holds so far.
#include <filesystem>
#include <string>

#include "support/log_watch.hpp"
#include "util/files.hpp"

namespace velmora::cutout::testing {

inline std::filesystem::path test_log() { return velmora::testing::test_program_log(); }

// The lines written to the log so far.
inline std::string log_text() {
  auto text = files::read_all(test_log());
  return text ? *text : std::string();
}

}  // namespace velmora::cutout::testing
