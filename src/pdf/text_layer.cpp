// Reading a page picture's text layer, strictly: a layer that is not exactly what the page
// rendering writes is not trusted at all, and the page goes through OCR instead.
#include <array>
#include <bitset>
#include <string_view>

#include "pdf/pdf.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace velmora::pdf {

namespace {

constexpr std::array<std::string_view, 6> kLineKeys = {"text", "confidence", "x1", "y1", "x2", "y2"};
// Keys of the objects inside the outer array.
constexpr int kLineKeyDepth = 2;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::optional<records::OcrLine> read_line(const json::Json& o) {
  if (!o.is_object()) return std::nullopt;
  records::OcrLine line;
  std::bitset<kLineKeys.size()> seen;
  float* const numbers[] = {&line.confidence, &line.x1, &line.y1, &line.x2, &line.y2};
  for (const auto& [key, value] : o.items()) {
    for (std::size_t k = 0; k < kLineKeys.size(); ++k) {
      if (key != kLineKeys[k]) continue;
      seen.set(k);
      if (k == 0) {
        if (!value.is_string()) return std::nullopt;
        line.text = value.get<std::string>();
      } else {
        if (!value.is_number()) return std::nullopt;
        *numbers[k - 1] = static_cast<float>(value.get<double>());
      }
    }
  }
  if (!seen.all()) return std::nullopt;
  return line;
}

// Counts toward the layer's direction: lines of two or more characters.
bool has_direction(const records::OcrLine& line) {
  return text::first_code_points(line.text, 1).size() < line.text.size();
}

float centre_x(const records::OcrLine& l) { return (l.x1 + l.x2) / 2.0f; }
float centre_y(const records::OcrLine& l) { return (l.y1 + l.y2) / 2.0f; }

}  // namespace

std::uint16_t text_layer_turn(std::span<const records::OcrLine> lines, float aspect) {
  std::vector<const records::OcrLine*> worded;
  std::size_t standing = 0;
  for (const records::OcrLine& l : lines) {
    if (!has_direction(l)) continue;
    worded.push_back(&l);
    if ((l.y2 - l.y1) > (l.x2 - l.x1) * aspect) ++standing;
  }
  if (worded.empty()) return 0;
  const records::OcrLine& first = *worded.front();
  const records::OcrLine& last = *worded.back();
  // The last line must lie clear of the first's row, so lines of one row never turn a page.
  if (2 * standing > worded.size()) return centre_x(last) > first.x2 ? 90 : 270;
  return centre_y(last) < first.y1 ? 180 : 0;
}

std::optional<std::vector<records::OcrLine>> read_text_layer(const std::filesystem::path& picture) {
  const auto bytes = files::read_all(text_layer_path(picture));
  if (!bytes || std::string_view(*bytes).starts_with(kBom)) return std::nullopt;
  bool repeated = false;
  const auto parsed = json::parse_seeing_keys(*bytes, [&](int depth, const std::string& key, bool again) {
    if (depth != kLineKeyDepth || !again) return;
    for (const std::string_view k : kLineKeys) repeated |= key == k;
  });
  if (!parsed || repeated || !parsed->is_array()) return std::nullopt;
  std::vector<records::OcrLine> lines;
  lines.reserve(parsed->size());
  for (const json::Json& o : *parsed) {
    auto line = read_line(o);
    if (!line) return std::nullopt;
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace velmora::pdf
