#pragma once
// The checks of extracted fields (finalize_fields, declared in extract.hpp) and the one test the
// parser shares with them.
#include <string_view>

#include "extract/extract.hpp"

namespace velmora::extract {

// The check digit of a Korean business registration number; only the ASCII digits of `text` count
// and there must be exactly ten.
bool check_biz_no(std::string_view text);

}  // namespace velmora::extract
