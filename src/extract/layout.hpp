#pragma once
// The page as the field rules read it: rows of cells. A row is the recognised lines whose centres
// lie close together, left to right; its cells keep their boxes, so a rule may ask what stands under
// a heading or in a table's column.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace velmora::extract::detail {

// One recognised line of a row, with its box (fractions of the page); digits printed one per box
// are one cell.
struct Cell {
  std::string text;
  float x1 = 0, x2 = 0, yc = 0, h = 0;
};

struct Row {
  std::string text;  // the cells' texts joined by one blank (boxed digits without)
  float confidence = 1.0f;
  std::vector<Cell> cells;
};

// The lines in input order; a line joins the last row when its centre is close to that of the line
// added last.
std::vector<Row> document_rows(std::span<const records::OcrLine> lines);

// The lines as rows of cells sorted by height on the page, a row's cells left to right: a heading's
// values are found under it whatever order the lines came in.
std::vector<std::vector<Cell>> page_cells(std::span<const records::OcrLine> lines);

bool has_ascii_digit(std::string_view text);

// The words of a cell, each with the part of the cell's box it takes (by the width of its letters);
// letters printed apart ("품 목", "합 계") are one word.
std::vector<Cell> word_cells(const Cell& cell);

}  // namespace velmora::extract::detail
