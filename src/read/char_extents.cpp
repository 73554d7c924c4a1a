#include <algorithm>
#include <cmath>
#include <optional>

#include "read/read.hpp"
#include "util/text.hpp"

namespace velmora::read {

namespace {

constexpr float kMinLineHeight = 0.0001f;
constexpr float kMinWeightSum = 0.01f;
constexpr float kLeastGap = -0.3f;   // overlap with the row allowed, in heights
constexpr float kMostGap = 1.0f;     // distance after the row allowed, in heights
constexpr float kBlankGap = 0.35f;   // from here on two words are apart

float char_weight(char32_t cp) {
  if (cp > 0x2E80) return 1.0f;  // CJK and Hangul take a full em; U+3000 included
  if (cp < 0x80 && text::is_alphanumeric(cp)) return 0.55f;
  if (text::is_white_space(cp)) return 0.35f;
  return 0.45f;
}

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

// The last character of valid UTF-8 text; none for an empty text.
std::optional<char32_t> last_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return text::next_code_point(s, start);
}

}  // namespace

std::vector<CharRow> estimate_char_extents(std::span<const records::OcrLine> lines, float aspect) {
  std::vector<CharRow> rows;
  for (const records::OcrLine& line : lines) {
    std::string line_text = text::to_valid_utf8(line.text);
    float total = 0.0f;
    std::size_t count = 0;
    std::optional<char32_t> first;
    // The text is valid UTF-8 now: every step decodes a character.
    for (std::size_t pos = 0; pos < line_text.size(); ++count) {
      const char32_t cp = *text::next_code_point(line_text, pos);
      if (!first) first = cp;
      total += char_weight(cp);
    }
    const float span = line.x2 - line.x1;
    const float divisor = std::max(total, kMinWeightSum);
    std::vector<std::pair<float, float>> extents;
    extents.reserve(count);
    float before = 0.0f;
    if (line.glyphs.size() == count) {
      // The reader knew where each glyph stands.
      for (const auto& [from, to] : line.glyphs) extents.emplace_back(line.x1 + span * from, line.x1 + span * to);
    } else {
      for (std::size_t pos = 0; pos < line_text.size();) {
        const float after = before + char_weight(*text::next_code_point(line_text, pos));
        extents.emplace_back(line.x1 + span * before / divisor, line.x1 + span * after / divisor);
        before = after;
      }
    }

    if (!rows.empty()) {
      CharRow& prev = rows.back();
      const float height = std::max(prev.bottom - prev.top, std::max(line.y2 - line.y1, kMinLineHeight));
      const float centre_gap = std::abs((prev.top + prev.bottom) / 2.0f - (line.y1 + line.y2) / 2.0f);
      const float end = prev.extents.empty() ? line.x1 : prev.extents.back().second;
      const float gap = (line.x1 - end) * aspect / height;
      if (height / 2.0f > centre_gap && gap >= kLeastGap && gap < kMostGap) {
        const std::optional<char32_t> last = last_code_point(prev.text);
        const bool words = last && text::is_alphanumeric(*last) && first && text::is_alphanumeric(*first);
        // Two numbers a reader set apart stay two numbers: "123" and "4층" never read "1234층".
        const bool numbers = last && is_ascii_digit(*last) && first && is_ascii_digit(*first);
        if ((words && gap > kBlankGap) || (numbers && gap > 0.0f)) {
          prev.text.push_back(' ');
          prev.extents.emplace_back(end, line.x1);
        }
        prev.text += line_text;
        prev.extents.insert(prev.extents.end(), extents.begin(), extents.end());
        prev.top = std::min(prev.top, line.y1);
        prev.bottom = std::max(prev.bottom, line.y2);
        continue;
      }
    }
    rows.push_back(CharRow{std::move(line_text), std::move(extents), line.y1, line.y2});
  }
  return rows;
}

}  // namespace velmora::read
