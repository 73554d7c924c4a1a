#include "extract/layout.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

namespace {

// × line height: digits in neighbouring boxes of one number (a text layer's glyph boxes are tight)
constexpr float kBoxedGap = 2.5f;
constexpr std::size_t kLeastBoxedRun = 3;  // boxed characters a text layer gives as one spaced line

// One character of a number printed in a box of its own: a digit or a minus/hyphen.
bool is_boxed_char(std::string_view text) {
  text = text::trim(text);
  return text.size() == 1 && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-');
}

// A minus in its box with the first digit after it, read as one run ("- 3"): a negative amount's
// first boxes.
bool minus_and_digit(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  return tokens.size() == 2 && tokens[0] == "-" && is_boxed_char(tokens[1]) && tokens[1] != "-";
}

// A run of boxed digits a text layer gave as one line, blank between each ("1 2 4 - 8 1"), as
// the one number it is.
std::string join_boxed_run(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  if (minus_and_digit(text)) return std::string(tokens[0]) + std::string(tokens[1]);
  if (tokens.size() < kLeastBoxedRun ||
      !std::all_of(tokens.begin(), tokens.end(), [](std::string_view t) { return is_boxed_char(t); })) {
    return std::string(text::trim(text));
  }
  std::string out;
  for (const std::string_view t : tokens) out += t;
  return out;
}

bool boxed_neighbours(const Cell& left, const Cell& right) {
  return !left.text.empty() && is_boxed_char(left.text.substr(left.text.size() - 1)) && is_boxed_char(right.text) &&
         right.x1 - left.x2 < kBoxedGap * std::fmax(right.h, left.h);
}

// An amount a recogniser split after its thousands separator ("15, 000"), and a count with a stray
// point after it ("1."), as printed.
const regex::Pattern kSplitThousands(R"((\d),\s+(\d{3})(?!\d))");
const regex::Pattern kCountWithPoint(R"(^(\d{1,3})\.$)");  // a box of its own: "2023. 4. 7." keeps its points

std::string as_printed(std::string text) {
  for (bool again = true; again;) {
    again = false;
    if (const auto m = kSplitThousands.find(text)) {
      text = text.substr(0, m->start()) + std::string(*m->group(1)) + "," + std::string(*m->group(2)) +
             text.substr(m->end());
      again = true;
    }
  }
  if (kCountWithPoint.contains(text)) text.pop_back();
  return text;
}

// A line's text in its plain forms: full-width digits and signs ("１２，０００") are read as the
// ASCII they stand for.
Cell cell_of(const records::OcrLine& l) {
  return {join_boxed_run(as_printed(text::nfkc(text::trim(l.text)))), l.x1, l.x2, (l.y1 + l.y2) / 2, l.y2 - l.y1};
}

}  // namespace

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<Cell> word_cells(const Cell& cell) {
  const auto width = [](char32_t cp) { return cp >= 0x1100 ? 1.0f : 0.5f; };
  float total = 0;
  std::size_t pos = 0;
  while (pos < cell.text.size()) {
    const auto cp = text::next_code_point(cell.text, pos);
    total += cp ? width(*cp) : 0.5f;
  }
  std::vector<Cell> out;
  if (total <= 0) return out;
  const float unit = (cell.x2 - cell.x1) / total;
  // Words with their start and end in width units; one-letter Hangul words run together.
  struct Word {
    std::string text;
    float from = 0, to = 0;
    bool letter = false;
  };
  std::vector<Word> words;
  Word current;
  bool in_word = false;
  const auto flush = [&] {
    if (!in_word) return;
    current.letter = text::code_point_count(current.text) == 1 && text::has_alphabetic(current.text) &&
                     static_cast<unsigned char>(current.text[0]) >= 0x80;
    if (current.letter && !words.empty() && words.back().letter) {
      words.back().text += current.text;
      words.back().to = current.to;
    } else {
      words.push_back(current);
    }
    current = {};
    in_word = false;
  };
  float at = 0;
  pos = 0;
  while (pos < cell.text.size()) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(cell.text, pos);
    const float w = cp ? width(*cp) : 0.5f;
    if (cp && text::is_white_space(*cp)) {
      flush();
    } else {
      if (!in_word) current.from = at;
      in_word = true;
      current.text.append(cell.text, start, pos - start);
      current.to = at + w;
    }
    at += w;
  }
  flush();
  for (const Word& w : words) out.push_back({w.text, cell.x1 + w.from * unit, cell.x1 + w.to * unit, cell.yc, cell.h});
  return out;
}

std::vector<Row> document_rows(std::span<const records::OcrLine> lines) {
  std::vector<std::vector<const records::OcrLine*>> groups;
  const records::OcrLine* last = nullptr;
  for (const records::OcrLine& line : lines) {
    if (text::trim(line.text).empty()) continue;
    if (last != nullptr) {
      const float c = (line.y1 + line.y2) / 2.0f;
      const float c0 = (last->y1 + last->y2) / 2.0f;
      const float h = std::fmax(line.y2 - line.y1, last->y2 - last->y1);  // a NaN height is ignored
      if (std::fabs(c - c0) < 0.5f * h) {
        groups.back().push_back(&line);
        last = &line;
        continue;
      }
    }
    groups.push_back({&line});
    last = &line;
  }
  std::vector<Row> rows;
  rows.reserve(groups.size());
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const records::OcrLine* a, const records::OcrLine* b) {
      return std::strong_order(a->x1, b->x1) < 0;
    });
    Row row;
    Cell previous;
    std::string_view previous_line;
    for (const records::OcrLine* line : group) {
      Cell cell = cell_of(*line);
      // Digits printed one to a cell (a paper form's business number and amounts) are one number.
      const bool boxed = !row.cells.empty() && (is_boxed_char(previous.text) || minus_and_digit(previous_line)) &&
                         boxed_neighbours(previous, cell);
      previous_line = line->text;
      previous = cell;
      if (boxed) {
        row.cells.back().text += cell.text;
        row.cells.back().x2 = cell.x2;
        row.text += cell.text;
      } else {
        if (!row.text.empty()) row.text += ' ';
        row.text += cell.text;
        row.cells.push_back(std::move(cell));
      }
      row.confidence = std::fmin(row.confidence, line->confidence);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::vector<Cell>> page_cells(std::span<const records::OcrLine> lines) {
  std::vector<Cell> cells;
  for (const records::OcrLine& l : lines) {
    if (text::trim(l.text).empty() || std::isnan(l.y1) || std::isnan(l.y2) || std::isnan(l.x1) || std::isnan(l.x2)) continue;
    cells.push_back(cell_of(l));
  }
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.yc < b.yc; });
  std::vector<std::vector<Cell>> rows;
  for (Cell& c : cells) {
    if (!rows.empty() && std::fabs(c.yc - rows.back().front().yc) < 0.5f * std::fmax(c.h, rows.back().front().h)) {
      rows.back().push_back(std::move(c));
    } else {
      rows.push_back({std::move(c)});
    }
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Cell& a, const Cell& b) { return a.x1 < b.x1; });
    std::vector<Cell> joined;
    for (Cell& c : row) {
      if (!joined.empty() && boxed_neighbours(joined.back(), c)) {
        joined.back().text += c.text;
        joined.back().x2 = c.x2;
      } else {
        joined.push_back(std::move(c));
      }
    }
    row = std::move(joined);
  }
  return rows;
}

}  // namespace velmora::extract::detail
