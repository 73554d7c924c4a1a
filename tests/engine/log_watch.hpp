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
struct EngineTestLog {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmora-engine-test-" + std::to_string(::getpid()) + ".log");
  EngineTestLog() {
    std::filesystem::remove(path);
    logging::set_log_path(path);
  }
  ~EngineTestLog() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

inline std::filesystem::path engine_test_log() {
  static const EngineTestLog log;
  return log.path;
}

// The lines of the engine test log written after it was made.
class LogWatch : public LogTail {
 public:
  LogWatch() : LogTail(engine_test_log()) {}
};

}  // namespace velmora::testing
