#include "hwp/hwpx_parts.hpp"

#include <algorithm>

#include "hwp/xml_scan.hpp"

namespace velmora::hwp::detail {

std::vector<SectionPart> section_parts(const ZipArchive& archive) {
  constexpr std::string_view kPrefix = "Contents/section";
  constexpr std::string_view kSuffix = ".xml";
  std::vector<SectionPart> parts;
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    const std::string_view name = archive.name(i);
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name.size() < kPrefix.size() + kSuffix.size()) {
      continue;
    }
    const auto number = parse_decimal(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
    if (number) parts.push_back(SectionPart{i, name, *number});
  }
  std::sort(parts.begin(), parts.end(), [](const SectionPart& a, const SectionPart& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return parts;
}

}  // namespace velmora::hwp::detail
