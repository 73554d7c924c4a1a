#pragma once
// Percent-decoding of URL text: "%XX" becomes the byte; a "%" not followed by two hex digits stays.
#include <string>
#include <string_view>

namespace velmora::shell {

std::string percent_decode(std::string_view s);

}  // namespace velmora::shell
