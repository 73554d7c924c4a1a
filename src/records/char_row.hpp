#pragma once
// A stretch of text on one line of a page picture with where each of its characters stands: what
// the readers make of a page's lines (read/), the masking boxes, and the rules that read a page's
// layout (a value beside or under its label, a column under its header) look at.
//
// Coordinates are fractions 0..1 of the picture, origin top-left, single precision. Characters are
// Unicode scalar values of `text`, which has exactly one extent per character.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velmora::records {

// One line of a row that runs over several (a value wrapped in its table cell): its characters
// from `from` on, up to the next line's, stand between `top` and `bottom`.
struct RowLine {
  std::size_t from = 0;
  float top = 0.0f;
  float bottom = 0.0f;
  bool operator==(const RowLine&) const = default;
};

// A stretch of recognised text on one line of a picture, or the whole text of a table cell whose
// lines were joined (then `lines` holds each line; empty for a row of one line).
struct CharRow {
  std::string text;
  std::vector<std::pair<float, float>> extents;  // (left, right) per character, fractions of the width
  float top = 0.0f;                              // fractions of the height
  float bottom = 0.0f;
  std::vector<RowLine> lines;
};

}  // namespace velmora::records
