#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::base64 {

std::string encode(std::string_view bytes);
// nullopt when the text is not valid padded Base64.
std::optional<std::string> decode(std::string_view text);
// The same, with why the text is not padded Base64 ("Invalid symbol 33, offset 4.").
Result<std::string> decode_checked(std::string_view text);

}  // namespace velmora::base64
