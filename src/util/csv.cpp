/*
 * Quotes one CSV field only where needed: a,b becomes "a,b", while plain text comes back as an
 * unquoted copy.
 */
#include "util/csv.hpp"

namespace velmora::csv {

std::string csv_quote(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace velmora::csv
