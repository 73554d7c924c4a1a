#pragma once
// The committed text pages (tests/fixtures/text_pages, written by make_text_pages.py) and their
// true lines, for the OCR tests of the real models.
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace velmora::testing
