#pragma once
// How many processors and how much memory this computer has.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::platform {

// Logical processors the system reports (0 when it reports none).
std::size_t logical_processor_count();

// Logical processors this thread may run on (its affinity mask, which a cpuset or `taskset` narrows,
// and which threads started later inherit); the system's count when the mask cannot be read.
std::size_t usable_processor_count();

// Processor cores (distinct thread-sibling lists of the CPU topology); nullopt when the topology
// cannot be read.
std::optional<std::size_t> physical_core_count();

// Total physical memory in bytes; nullopt when unknown.
std::optional<std::uint64_t> total_memory_bytes();

}  // namespace velmora::platform
