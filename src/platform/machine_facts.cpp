/*
 * Reads the processor's brand string and the host name, dropping text that is not valid UTF-8.
 */
#include "platform/machine_facts.hpp"

#include <cpuid.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "util/text.hpp"

namespace velmora::platform {

std::string cpuid_brand() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 0x80000000 returns the highest extended leaf in eax, so this confirms that all three
  // brand leaves exist.
  if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000004u) return {};
  char raw[48];
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __cpuid(0x80000002u + leaf, regs[0], regs[1], regs[2], regs[3]);
    std::memcpy(raw + leaf * 16, regs, 16);
  }
  // The brand may fill all 48 bytes without a terminator, hence the bounded length.
  std::string brand(raw, strnlen(raw, sizeof raw));
  return text::is_valid_utf8(brand) ? brand : std::string();
}

std::optional<std::string> LinuxMachineFacts::cpu_brand() const {
  // Linux always reports at least the processor it runs on.
  return cpuid_brand();
}

std::optional<std::string> LinuxMachineFacts::host_name() const {
  // The last byte is never offered to gethostname, so a cut name still ends in zero.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name(buf);
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace velmora::platform
