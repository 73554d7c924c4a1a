#pragma once
// The check of the `MaskOptions` argument record, shared by every command that takes one (the
// command table names it in their rows).
#include <optional>
#include <string>

#include "util/json.hpp"

namespace velmora::pii {

// The first fault of an `options` value, or nullopt when read_mask_options takes it.
std::optional<std::string> check_mask_options(const json::Json& v);

}  // namespace velmora::pii
