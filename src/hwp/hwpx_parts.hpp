#pragma once
// Which entries of an HWPX package are section parts, in reading order.
#include <cstdint>
#include <string_view>
#include <vector>

#include "hwp/zip_archive.hpp"

namespace velmora::hwp::detail {

struct SectionPart {
  std::uint64_t index = 0;  // in the archive
  std::string_view name;    // valid while the archive lives
  std::uint64_t number = 0;
};

// "Contents/section{number}.xml" entries sorted by number, then by name bytes.
std::vector<SectionPart> section_parts(const ZipArchive& archive);

}  // namespace velmora::hwp::detail
