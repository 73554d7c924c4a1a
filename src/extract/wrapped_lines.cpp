// Lines a word processor wrapped at the page's right edge, read back as the one line they were.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

#include "extract/extract.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

constexpr float kRowShare = 0.4f;     // × line height: lines of one row lie closer in height
constexpr float kNextRow = 1.8f;      // × line height: how far below a wrapped line goes on
constexpr float kAfterGap = 0.004f;   // the rest set this far right of the line's end

// Labels whose value a wrap can carry to the next line: names, and numbers.
constexpr std::array<std::string_view, 3> kNameLabels = {"상호(법인명)", "상호", "법인명"};
constexpr std::array<std::string_view, 7> kNumberLabels = {"공급가액", "세액", "부가세", "합계금액",
                                                           "등록번호", "승인번호", "작성일자"};
// A company form printed before the name it belongs to.
constexpr std::array<std::string_view, 5> kCompanyForms = {"주식회사", "(주)", "㈜", "(유)", "유한회사"};
// What a party's block prints after the name: never the rest of one.
constexpr std::array<std::string_view, 7> kBlockLabels = {"성명", "사업장", "등록번호", "주소", "업태", "종목", "상호"};

bool ends_with_any(std::string_view s, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.ends_with(w); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with the marks a number is printed with, a digit first ("67190101", "19575", "3,320").
bool number_text(std::string_view s) {
  if (s.ends_with("원")) s.remove_suffix(std::string_view("원").size());
  if (s.starts_with('-')) s.remove_prefix(1);
  return !s.empty() && is_digit(s.front()) &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c) || c == ',' || c == '-' || c == '.'; });
}

bool holds_hangul(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && text::is_hangul_syllable(*cp)) return true;
  }
  return false;
}

bool name_text(std::string_view compact) {
  return holds_hangul(compact) && !std::any_of(kBlockLabels.begin(), kBlockLabels.end(),
                                               [&](std::string_view l) { return compact.starts_with(l); });
}

enum class Cut { None, Number, Name, Label };

// How the line at a row's end is cut short, given the first line of the next row.
Cut cut_of(std::string_view end, std::string_view next) {
  const std::string e = text::strip_spaces(end);
  const std::string n = text::strip_spaces(next);
  if (e.size() >= 2 && e.back() == '-' && is_digit(e[e.size() - 2]) && number_text(n) && n.find(',') == std::string::npos) {
    return Cut::Number;
  }
  if (std::find(kCompanyForms.begin(), kCompanyForms.end(), e) != kCompanyForms.end() && name_text(n)) return Cut::Name;
  if (ends_with_any(e, kNameLabels) && name_text(n)) return Cut::Label;
  if (ends_with_any(e, kNumberLabels) && number_text(n)) return Cut::Label;
  return Cut::None;
}

}  // namespace

std::vector<records::OcrLine> rejoin_wrapped_lines(std::span<const records::OcrLine> lines) {
  std::vector<records::OcrLine> out(lines.begin(), lines.end());
  std::vector<std::size_t> order(out.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto yc = [&](std::size_t i) { return (out[i].y1 + out[i].y2) / 2; };
  const auto h = [&](std::size_t i) { return out[i].y2 - out[i].y1; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return yc(a) < yc(b); });
  std::vector<std::vector<std::size_t>> rows;
  for (const std::size_t i : order) {
    if (std::isnan(yc(i))) continue;
    if (!rows.empty() && std::abs(yc(i) - yc(rows.back().front())) < kRowShare * std::min(h(i), h(rows.back().front()))) {
      rows.back().push_back(i);
    } else {
      rows.push_back({i});
    }
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) { return out[a].x1 < out[b].x1; });
  }
  std::vector<bool> gone(out.size(), false);
  std::vector<std::optional<records::OcrLine>> after(out.size());
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    const std::size_t end = rows[r].back();
    const auto& next = rows[r + 1];
    const std::size_t first = next.front();
    if (gone[end] || gone[first]) continue;
    // Digits' boxes are lower than letters': the rows' tallest lines give the line height.
    float line = 0.0f;
    for (const std::size_t i : rows[r]) line = std::max(line, h(i));
    for (const std::size_t i : next) line = std::max(line, h(i));
    if (yc(first) - yc(end) > kNextRow * line) continue;
    // A wrap leaves the next line's cells all left of where the line stopped; values under their
    // labels stand under them.
    const bool left_of_end = std::all_of(next.begin(), next.end(), [&](std::size_t i) { return out[i].x2 < out[end].x1; });
    if (!left_of_end) continue;
    const Cut cut = cut_of(out[end].text, out[first].text);
    if (cut == Cut::None) continue;
    records::OcrLine& e = out[end];
    const records::OcrLine& f = out[first];
    if (cut == Cut::Label) {
      // Set after the label on its row, as wide as it was, next to it in reading order.
      records::OcrLine moved = f;
      moved.x1 = std::min(e.x2 + kAfterGap, 1.0f);
      moved.x2 = std::min(moved.x1 + (f.x2 - f.x1), 1.0f);
      moved.y1 = e.y1;
      moved.y2 = e.y2;
      after[end] = std::move(moved);
    } else {
      const bool blank = cut == Cut::Name && !e.text.ends_with(")") && !e.text.ends_with("㈜");
      e.text += (blank ? " " : "") + f.text;
      e.confidence = std::min(e.confidence, f.confidence);
      e.glyphs.clear();
    }
    gone[first] = true;
  }
  std::vector<records::OcrLine> kept;
  kept.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!gone[i]) kept.push_back(std::move(out[i]));
    if (after[i]) kept.push_back(std::move(*after[i]));
  }
  return kept;
}

}  // namespace velmora::extract
