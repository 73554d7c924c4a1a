#pragma once
// How many processors and how much memory this computer has.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::platform {

// Logical processors the system reports (0 when it reports none).
std::size_t logical_processor_count();

// Processor cores (distinct thread-sibling lists of the CPU topology); nullopt when the topology
// cannot be read.
std::optional<std::size_t> physical_core_count();

// Total physical memory in bytes; nullopt when unknown.
std::optional<std::uint64_t> total_memory_bytes();

}  // namespace velmora::platform
