#pragma once
// Checks of extracted fields: they turn the fields into advice for the user. `finalize_fields`
// rewrites only `warnings` (sentences, in check order) and `suspects` (`low_confidence`, then every
// key a failed check names, each once); it is idempotent on one day. Amounts may be any 64-bit
// value (the ledger runs these checks on imported rows): sums are taken in 128 bits and printed
// exactly.
#include <string_view>

#include "records/records.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

// Today is the local calendar date of `clock`.
void finalize_fields(records::ExtractedFields& fields, const timeutil::Clock& clock);

// The check digit of a Korean business registration number; only the ASCII digits of `text` count
// and there must be exactly ten.
bool check_biz_no(std::string_view text);

}  // namespace velmora::extract
