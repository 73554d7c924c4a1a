/*
 * Splits date texts by separator: unseparated digits are cut by position, and the rest go to the
 * sheet module's rule.
 */
#include "einvoice/date_text.hpp"

#include <fmt/format.h>

#include "sheet/sheet.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

std::string normalize_date_text(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const std::string digits = text::digits_only(trimmed);
  if (digits.size() >= 8 && trimmed.find_first_of("-./") == std::string_view::npos) {
    // No calendar check: "20241399" gives "2024-13-99".
    return fmt::format("{}-{}-{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2));
  }
  return sheet::date_text_of(trimmed);
}

}  // namespace velmora::einvoice
