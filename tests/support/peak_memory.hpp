#pragma once
// How far this process's peak resident size rose since a starting point, from /proc/self.
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace velmora::testing {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when missing.
inline std::size_t status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoul(line.substr(key.size() + 1));
    }
  }
  return 0;
}

class PeakMemory {
 public:
  // "5" resets the peak to the present resident size.
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_kib_ = status_kib("VmRSS");
  }
  std::size_t rise_kib() const {
    const std::size_t peak = status_kib("VmHWM");
    return peak > start_kib_ ? peak - start_kib_ : 0;
  }

 private:
  std::size_t start_kib_ = 0;
};

}  // namespace velmora::testing
