#pragma once
// What the document findings share: the labelled columns of a table's header row, and the numbers
// the phone rule takes itself.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pii/rules.hpp"

namespace velmora::pii::detail {

// A labelled column of a header row: where it stands, the kind it holds, and whether a name under
// it must start with a surname.
struct LabelledColumn {
  std::size_t index = 0;
  std::string kind;
  bool needs_surname = false;
};

// The column a header cell at `index` labels, if it is a column header.
std::optional<LabelledColumn> column_label(std::string_view cell, std::size_t index, const MaskOptions& options);

// A number the phone rule finds itself, hiding as much of it as the options ask: the label of its
// cell adds nothing.
bool rules_take_phone(std::string_view kind, std::string_view value, const MaskOptions& options);

// column_value_valid for a trimmed value known to be no header itself.
bool unlabelled_value_valid(const ColumnKind& column, std::string_view value, bool shifted, const MaskOptions& options);

}  // namespace velmora::pii::detail
