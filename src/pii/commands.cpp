/*
 * Runs read_mask_options itself and keeps only its error, so both always agree.
 */
#include "pii/commands.hpp"

#include "pii/rules.hpp"

namespace velmora::pii {

std::optional<std::string> check_mask_options(const json::Json& v) {
  auto r = read_mask_options(&v);
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace velmora::pii
