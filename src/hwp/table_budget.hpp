#pragma once
// Table texts within one document share a budget of row places: every line of a table, its
// separator included, has one place per column, and one cell spanning 65535 columns would make
// lines of 65535 places from a few bytes. Past the budget a table is written as one line per cell;
// a real document never comes near it.
#include <cstdint>
#include <string>
#include <vector>

#include "hwp/hwp.hpp"

namespace velmora::hwp::detail {

inline constexpr std::uint64_t kMaxSeparatorColumns = 1u << 20;

std::vector<std::string> table_texts(const HwpTable& table, std::uint64_t limit, std::uint64_t& separator_budget);

}  // namespace velmora::hwp::detail
