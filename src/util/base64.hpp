#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace velmora::base64 {

std::string encode(std::string_view bytes);
// nullopt when the text is not valid padded Base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace velmora::base64
