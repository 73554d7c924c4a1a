#pragma once
// CSV fields as the program's reports and count logs write them.
#include <string>
#include <string_view>

namespace velmora::csv {

// A text holding a comma, a double quote or a line feed goes between double quotes with every
// double quote doubled; any other text (a lone carriage return included) is written unchanged.
std::string csv_quote(std::string_view text);

}  // namespace velmora::csv
