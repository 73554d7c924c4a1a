#pragma once
// The document date as the readers of invoices store it.
#include <string>
#include <string_view>

namespace velmora::einvoice {

// The trimmed text; eight or more digits with no "-", "." or "/" ("20240105", "2024년 01월 05일")
// become "YYYY-MM-DD" from the first eight; otherwise the text-cell date rule ("2024.1.5" ->
// "2024-01-05"), or the trimmed text unchanged.
std::string normalize_date_text(std::string_view text);

}  // namespace velmora::einvoice
