#pragma once
// The application log of this test program. The log path can be set once per process, so every
// test shares one file; a LogWatch sees only the lines written after it was made.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

class LogWatch {
 public:
  LogWatch() : start_(size()) {}

  // Messages (the part after "[LEVEL] ") written since construction, with their level.
  std::vector<std::string> lines() const {
    std::ifstream in(engine_test_log(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find(" [");
      out.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
    return out;
  }

 private:
  static std::uintmax_t size() {
    std::error_code ec;
    const auto n = std::filesystem::file_size(engine_test_log(), ec);
    return ec ? 0 : n;
  }
  std::uintmax_t start_;
};

}  // namespace velmora::testing
