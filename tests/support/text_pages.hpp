#pragma once
// The committed text pages (tests/fixtures/text_pages, written by make_text_pages.py) and their
// true lines, for the OCR tests of the real models and the OCR benchmarks; the character accuracy
// they are scored by.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::testing {

struct TextPage {
  std::filesystem::path path;
  float tilt = 0.0f;  // degrees, positive when the lines go down to the right
  bool degraded = false;
  std::vector<std::string> lines;  // top to bottom
};

inline std::vector<TextPage> text_pages() {
  const std::filesystem::path dir = std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages";
  std::ifstream in(dir / "truth.json");
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<TextPage> pages;
  for (const auto& p : truth.at("pages")) {
    pages.push_back({dir / p.at("file").get<std::string>(), p.at("tilt").get<float>(),
                     p.at("degraded").get<bool>(), p.at("lines").get<std::vector<std::string>>()});
  }
  return pages;
}

// The code points of a text without its white space (ASCII and the common Unicode blanks).
inline std::u32string without_blanks(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += len;
    if (cp == U' ' || cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == 0xA0 || cp == 0x3000) continue;
    out.push_back(cp);
  }
  return out;
}

// 1 - (edit distance / length of the truth), white space ignored on both sides.
inline double char_accuracy(std::string_view truth, std::string_view read) {
  const std::u32string a = without_blanks(truth);
  const std::u32string b = without_blanks(read);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return a.empty() ? (b.empty() ? 1.0 : 0.0) : 1.0 - static_cast<double>(row[b.size()]) / static_cast<double>(a.size());
}

// The page's true text: its lines joined by line feeds.
inline std::string page_text(const TextPage& page) {
  std::string text;
  for (const std::string& line : page.lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace velmora::testing
