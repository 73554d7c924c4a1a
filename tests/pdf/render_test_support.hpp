#pragma once
// What the PDF page tests share: the texts of a page's lines, in their order.
#include <string>
#include <vector>

#include "records/records.hpp"

namespace velmora {

inline std::vector<std::string> texts(const std::vector<records::OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

}  // namespace velmora
