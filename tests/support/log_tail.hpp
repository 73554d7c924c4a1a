#pragma once
// The lines a log file gained after a point: a LogTail remembers the file's size when it is made
// and reads only what was appended since.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class LogTail {
 public:
  explicit LogTail(std::filesystem::path path) : path_(std::move(path)), start_(size(path_)) {}

  // Messages (the part after "[LEVEL] ") written since construction, with their level.
  std::vector<std::string> lines() const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find(" [");
      out.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
    return out;
  }

 private:
  static std::uintmax_t size(const std::filesystem::path& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
  }
  std::filesystem::path path_;
  std::uintmax_t start_;
};

}  // namespace velmora::testing
