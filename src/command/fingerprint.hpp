#pragma once
#include <string>

namespace velmora::platform {
class MachineFacts;
}

namespace velmora::command {

// Lower-case hex SHA-256 of "{brand}|{host}", with "UnknownCPU" / "UnknownHost" standing in for
// facts the system cannot give. Never fails; computed afresh on every call.
std::string machine_fingerprint(const platform::MachineFacts& facts);
std::string machine_fingerprint();

}  // namespace velmora::command
