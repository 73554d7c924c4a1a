#pragma once
// Evidence filing: a copy of a document's source file under the storage folder, in
// "Velmora 증빙/{YYYY-MM}", named after the document's date, counterparty and total.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::evidence {

using Digest = std::array<std::uint8_t, 32>;

// The storage folder (as the settings resolve it), or nullopt when it cannot be determined
// (callers then file nothing).
std::optional<std::filesystem::path> evidence_root(const Result<std::filesystem::path>& storage_root);

// "{date}_{counterparty}[_{total}원]" through naming::sanitize_file_name. The date is `doc_date`
// when it is exactly ten bytes, else today's; a blank vendor becomes "거래처미상".
std::string evidence_stem(std::string_view doc_date, std::string_view vendor,
                          std::optional<std::int64_t> total_amount, const timeutil::Clock& clock);

// Files a copy of `source` in the month folder of `doc_date` (today's month when the date is
// shorter than seven characters) and returns its path. The same content under the same name is
// filed once; a different file takes "{stem}_{n}.{ext}". Copies appear whole under their final name
// and never replace an existing file, so concurrent filings cannot overwrite each other.
Result<std::filesystem::path> file_evidence(const std::filesystem::path& storage,
                                            const std::filesystem::path& source,
                                            std::string_view doc_date,
                                            std::optional<std::string_view> stem,
                                            const timeutil::Clock& clock);

// SHA-256 of the whole file; nullopt when it cannot be read.
std::optional<Digest> file_digest(const std::filesystem::path& path);

}  // namespace velmora::evidence
