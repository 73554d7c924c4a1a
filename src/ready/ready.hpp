#pragma once
// Turning recognised text into documents. For now: where each character of an OCR line lies
// (`estimate_char_extents`), with pieces of one line joined into rows, which the picture and PDF
// masking turns into boxes and the document readers into reading order.
//
// Coordinates are fractions 0..1 of the picture, origin top-left; computed in single precision.
// Characters are Unicode scalar values of the row's text (invalid UTF-8 in a line's text is read
// as U+FFFD first, so a row always has exactly one extent per character). Pure; any thread.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/records.hpp"

namespace velmora::ready {

// A stretch of recognised text on one line of a picture.
struct CharRow {
  std::string text;
  std::vector<std::pair<float, float>> extents;  // (left, right) per character, fractions of the width
  float top = 0.0f;                              // fractions of the height
  float bottom = 0.0f;
};

// The rows of a page from its lines, in the given order. Each line's width is shared among its
// characters by weight (ideographs and Hangul 1.0, ASCII letters and digits 0.55, other white space
// 0.35, anything else 0.45). A line joins the row before it when their vertical centres are less
// than half the taller height apart and it starts no further than one height (measured in page
// widths through `aspect` = width / height) after the row's end, nor overlaps it by more than 0.3
// of a height; a blank goes between two letters or digits more than 0.35 of a height apart.
std::vector<CharRow> estimate_char_extents(std::span<const engine::OcrLine> lines, float aspect);

}  // namespace velmora::ready
