#pragma once
// The two parties of an invoice or statement: the supplier (공급자) and the buyer (공급받는자).
#include <string>
#include <vector>

#include "extract/layout.hpp"

namespace velmora::extract::detail {

struct Party {
  std::string name;
  std::string biz_no;
};

struct Parties {
  Party supplier;
  Party buyer;
  bool side_by_side = false;  // both blocks printed, the supplier's on the left
};

// The parties by their blocks: a form printing both blocks side by side (a trade-name label 상호 on
// each half of one band) gives the left one to the supplier and the right one to the buyer, each
// with the name beside its label (on its row or the line next to it, up to the block's next label)
// and the registration number beside its 등록번호. Otherwise only the buyer named after its own
// label ("공급받는자: (주)가나 귀하") is read.
Parties read_parties(const std::vector<std::vector<Cell>>& rows);

}  // namespace velmora::extract::detail
