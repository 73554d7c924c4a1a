#pragma once
// Typed tables of Latin letters and digits for the table-extraction tests and benchmark: each page
// a ruled grid of a header and data rows in 10 pt Helvetica, with the cell texts it should give.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/test_pdf.hpp"

namespace velmora::testing {

struct TypedTable {
  std::vector<std::vector<std::string>> rows;  // header first
  std::string content;                         // the page's content stream
};

// Page `page` (from 0) of a generated document: `data_rows` rows under the header
// Item | Code | Qty | Amount, amounts with thousands separators.
inline TypedTable typed_table(int page, int data_rows) {
  static const char* const kItems[] = {"Bolt", "Nut", "Washer", "Screw", "Rivet", "Spring", "Hinge", "Clamp"};
  constexpr double kColumns[] = {60, 200, 330, 430};
  constexpr double kEdges[] = {50, 190, 320, 420, 540};
  constexpr double kTop = 790, kRowHeight = 20;
  TypedTable table;
  table.rows.push_back({"Item", "Code", "Qty", "Amount"});
  for (int r = 0; r < data_rows; ++r) {
    const int qty = (r * 7 + page * 3) % 90 + 1;
    table.rows.push_back({kItems[(r + page) % 8], fmt::format("A{:02}{:03}", page, r), std::to_string(qty),
                          fmt::format("{},{:03}", qty * 3 + 1, (r * 125 + page * 40) % 1000)});
  }
  const double bottom = kTop - kRowHeight * static_cast<double>(table.rows.size());
  for (std::size_t r = 0; r <= table.rows.size(); ++r) {
    const double y = kTop - kRowHeight * static_cast<double>(r);
    table.content += pdf_line(kEdges[0], y, kEdges[4], y);
  }
  for (const double x : kEdges) table.content += pdf_line(x, kTop, x, bottom);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      table.content += pdf_text(kColumns[c], kTop - kRowHeight * static_cast<double>(r) - 14, table.rows[r][c], 10);
    }
  }
  return table;
}

// The share of `expected` cells found at the same row and column of `got`.
inline double cell_accuracy(const std::vector<std::vector<std::string>>& expected,
                            const std::vector<std::vector<std::string>>& got) {
  std::size_t cells = 0, right = 0;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      ++cells;
      if (r < got.size() && c < got[r].size() && got[r][c] == expected[r][c]) ++right;
    }
  }
  return cells == 0 ? 1.0 : static_cast<double>(right) / static_cast<double>(cells);
}

}  // namespace velmora::testing
