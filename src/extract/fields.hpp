#pragma once
// The document field parser: from the recognised lines of one picture or PDF page to the fields of
// a receipt, card slip, tax invoice, estimate, statement or business card, already checked by
// `finalize_fields`. Rule-based (word tables, patterns, box geometry); it never fails: what it
// cannot find stays empty and the checks say so.
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "image/image.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

// The first warning of fields whose total was not printed but made up from other amounts.
inline constexpr std::string_view kFallbackWarning = "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.";

// `clock` gives the local year of the date search and today for the checks.
records::ExtractedFields parse_receipt_fields(std::span<const records::OcrLine> lines, const timeutil::Clock& clock);

// Blanks, ":" and "：" off both ends, then trailing "귀하" (repeated), then blanks again.
std::string strip_label_punct(std::string_view text);

// The sharpness of the part of the picture inside the box (fractions of the picture); 0 when the
// box holds nothing of it.
double crop_sharpness(const image::ImageView& picture, float left, float top, float right, float bottom);

// "{label} x{count}" per entry, labels in ascending order.
std::vector<std::string> format_label_counts(const std::map<std::string, std::size_t>& counts);

}  // namespace velmora::extract
