#pragma once
// What the value readers share across their files: the dates (values_dates.cpp), the item lines
// (values_items.cpp) and the amounts and words (values.cpp).
#include <string_view>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

// Dates a summary line prints, beside the readers of a document's date.
extern const regex::Pattern kDateFull;
extern const regex::Pattern kDateMonthName;
extern const regex::Pattern kDateDayMonthName;

inline std::string_view trim_view(std::string_view s) { return text::trim(s); }

}  // namespace velmora::extract::detail
