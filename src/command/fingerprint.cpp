/*
 * Hashes processor brand and host name into one machine identifier; the overload without arguments
 * reads both from the Linux facts, the other from whatever source it is given.
 */
#include "command/fingerprint.hpp"

#include <fmt/format.h>

#include "platform/machine_facts.hpp"
#include "util/crypto.hpp"

namespace velmora::command {

std::string machine_fingerprint(const platform::MachineFacts& facts) {
  const std::string brand = facts.cpu_brand().value_or("UnknownCPU");
  const std::string host = facts.host_name().value_or("UnknownHost");
  return crypto::sha256_hex(fmt::format("{}|{}", brand, host));
}

std::string machine_fingerprint() { return machine_fingerprint(platform::LinuxMachineFacts{}); }

}  // namespace velmora::command
