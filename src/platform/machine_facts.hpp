#pragma once
// Facts about this computer that bind stored keys to it. Tests supply their own.
#include <optional>
#include <string>

namespace velmora::platform {

class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  // The first processor's brand string; nullopt when the system reports no processor at all.
  virtual std::optional<std::string> cpu_brand() const = 0;
  // The host name; nullopt when it cannot be read.
  virtual std::optional<std::string> host_name() const = 0;
};

// CPUID leaves 0x80000002..4 for the brand, gethostname() cut at the first "." for the host.
class LinuxMachineFacts final : public MachineFacts {
 public:
  std::optional<std::string> cpu_brand() const override;
  std::optional<std::string> host_name() const override;
};

// The CPU brand from CPUID: empty when the brand leaves are missing or not UTF-8.
std::string cpuid_brand();

}  // namespace velmora::platform
