#pragma once
// The application log of this test program. The log path can be set once per process, so every
// test shares one file; a LogWatch sees only the lines written after it was made.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_tail.hpp"
#include "util/log.hpp"

namespace velmora::testing {

// The file is removed when the test program ends.
struct TestProgramLog {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmora-test-" + std::to_string(::getpid()) + ".log");
  TestProgramLog() {
    std::filesystem::remove(path);
    logging::set_log_path(path);
  }
  ~TestProgramLog() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

inline std::filesystem::path test_program_log() {
  static const TestProgramLog log;
  return log.path;
}

// The lines of the test program's log written after it was made.
class LogWatch : public LogTail {
 public:
  LogWatch() : LogTail(test_program_log()) {}
};

}  // namespace velmora::testing
