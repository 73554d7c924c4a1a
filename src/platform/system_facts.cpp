/*
 * Asks the system for processor counts and memory size afresh on each call, keeping nothing in
 * between. The affinity count falls back on the online count, while the core count and the memory
 * size give nullopt on failure. Cores are counted by collecting sibling lists from sysfs.
 */
#include "platform/system_facts.hpp"

#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

bool is_cpu_dir(const std::string& name) {
  // "cpu12" passes; a bare "cpu" and neighbours such as "cpufreq" do not.
  if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) return false;
  return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

std::size_t logical_processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t usable_processor_count() {
  // The mask must be at least as large as the kernel's; grow it until the call accepts it.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    // The size is in bytes, rounded up to whole mask words, as the _S macros and the kernel call
    // expect.
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<std::size_t>(count) : logical_processor_count();
    if (errno != EINVAL) break;
  }
  return logical_processor_count();
}

std::optional<std::size_t> physical_core_count() {
  std::error_code ec;
  fs::directory_iterator it("/sys/devices/system/cpu", ec);
  if (ec) return std::nullopt;
  // Each core lists the logical processors it runs ("0,4" or "0-1"); one list per core.
  std::set<std::string> cores;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    if (!is_cpu_dir(it->path().filename().string())) continue;
    const auto siblings = read_line(it->path() / "topology" / "thread_siblings_list");
    if (!siblings) continue;  // an offline processor has no topology
    // Siblings share one list: cpu0 and cpu4 both reading "0,4" leave a single entry, so they
    // count as one core.
    cores.insert(*siblings);
  }
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes; widening before the multiplication keeps a 32-bit
  // long from overflowing.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace velmora::platform
