// OCR lines into paragraphs in reading order: rows top to bottom, rows of one visual line left to
// right. Floats are compared in their total order, so a NaN from a broken reading sorts to one end
// instead of upsetting the sort.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "read/read.hpp"
#include "util/text.hpp"

namespace velmora::read {

namespace {

constexpr float kMinRowHeight = 0.0001f;

// An integer that orders as the float's total order (negative NaN first, positive NaN last).
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

float centre(const CharRow& row) { return (row.top + row.bottom) / 2.0f; }
float left_edge(const CharRow& row) { return row.extents.empty() ? 0.0f : row.extents.front().first; }

struct VisualLine {
  float centre = 0.0f;
  float height = 0.0f;
  std::vector<std::size_t> rows;
};

}  // namespace

std::vector<CharRow> page_rows(std::span<const records::OcrLine> lines, float aspect) {
  std::vector<CharRow> rows = estimate_char_extents(lines, aspect);
  join_wrapped_cells(rows);
  return rows;
}

std::vector<std::string> ocr_lines_to_reading_text(std::span<const records::OcrLine> lines, float aspect) {
  return reading_text(page_rows(lines, aspect));
}

std::vector<ReadingLine> reading_lines(const std::vector<CharRow>& rows) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(centre(rows[a])) < total_order_key(centre(rows[b]));
  });

  std::vector<VisualLine> visual;
  for (const std::size_t r : order) {
    const CharRow& row = rows[r];
    if (text::trim(row.text).empty()) continue;
    const float height = std::max(row.bottom - row.top, kMinRowHeight);
    if (!visual.empty()) {
      VisualLine& last = visual.back();
      if (std::max(height, last.height) / 2.0f > std::abs(centre(row) - last.centre)) {
        last.rows.push_back(r);
        continue;
      }
    }
    visual.push_back(VisualLine{centre(row), row.bottom - row.top, {r}});
  }

  std::vector<ReadingLine> lines;
  lines.reserve(visual.size());
  for (VisualLine& line : visual) {
    std::stable_sort(line.rows.begin(), line.rows.end(), [&](std::size_t a, std::size_t b) {
      return total_order_key(left_edge(rows[a])) < total_order_key(left_edge(rows[b]));
    });
    ReadingLine out{{}, line.rows};
    for (const std::size_t r : line.rows) {
      if (r != line.rows.front()) out.text += kRowJoin;
      out.text += rows[r].text;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

std::vector<std::string> reading_text(const std::vector<CharRow>& rows) {
  std::vector<std::string> paragraphs;
  for (ReadingLine& line : reading_lines(rows)) paragraphs.push_back(std::move(line.text));
  return paragraphs;
}

}  // namespace velmora::read
