#pragma once
// What a number format shows: a plain number, or a date, a date with a time, or a time of day.
#include <string>

namespace velmora::sheet {

enum class DateKind { kNone, kDate, kDateTime, kTime };

// The built-in ids (the Korean ones 27–36 and 50–58 included) are dates or times whatever their
// code; other ids by their code's date and time letters outside quotes and brackets. A time (h or s)
// with a date (y or d) is a date-time, one without is a time, anything else a date; "m" alone is a
// month.
DateKind date_kind(int id, const std::string& code);

// Whether a number format shows a date or time.
bool is_date_format(int id, const std::string& code);

}  // namespace velmora::sheet
