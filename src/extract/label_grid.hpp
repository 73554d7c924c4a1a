#pragma once
// Values printed under their labels: a row of labels ("공급가액 세액 합계금액", "할부개월 승인번호")
// with the values in a row below, each under its own label; a label alone on its line with its
// value on the next is the same grid of one column.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/layout.hpp"

namespace velmora::extract::detail {

// What a value under a label must be: an amount (a minus allowed), a number of digits (an
// approval number), or any text.
enum class ValueKind { Amount, Number, Text };

// The value under the first of `labels` (in their order) that heads a column of a label row: a
// row whose cells hold no digit (a table's heading of items aside). A column of a label row runs
// from its heading's left edge to the next heading's; a value belongs to the column its centre lies in, in
// the first of the next rows that has a value of the kind there (the longest, when several).
std::optional<std::string> value_under_label(const std::vector<std::vector<Cell>>& rows,
                                             std::span<const std::string_view> labels, ValueKind kind);

}  // namespace velmora::extract::detail
