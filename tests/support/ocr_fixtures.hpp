#pragma once
// Recognised-text fixtures: tests/fixtures/ocr_lines/<name>.json holds a JSON array of OCR lines
// in the text-layer form; files beside it (<name>.<kind>.json) hold what a reader should make of it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model_output.hpp"
#include "engine/ocr.hpp"
#include "engine/session_builder.hpp"
#include "util/json.hpp"

namespace velmora::testing {

inline std::filesystem::path ocr_fixture_dir() {
  return std::filesystem::path(VELMORA_FIXTURES_DIR) / "ocr_lines";
}

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline json::Json read_json_file(const std::filesystem::path& path) {
  auto parsed = json::parse_strict(read_text_file(path));
  if (!parsed) throw std::runtime_error(path.string() + ": " + parsed.error());
  return std::move(*parsed);
}

inline std::vector<records::OcrLine> read_ocr_fixture(const std::string& name) {
  std::vector<records::OcrLine> lines;
  for (const json::Json& o : read_json_file(ocr_fixture_dir() / (name + ".json"))) {
    lines.push_back({o.at("text").get<std::string>(), o.at("confidence").get<float>(), o.at("x1").get<float>(),
                     o.at("y1").get<float>(), o.at("x2").get<float>(), o.at("y2").get<float>()});
  }
  return lines;
}

// The fixture names that have a "<name>.<kind>.json" beside them, sorted.
inline std::vector<std::string> ocr_fixtures_with(const std::string& kind) {
  std::vector<std::string> names;
  const std::string suffix = "." + kind + ".json";
  for (const auto& entry : std::filesystem::directory_iterator(ocr_fixture_dir())) {
    const std::string file = entry.path().filename().string();
    if (file.size() > suffix.size() && file.ends_with(suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A receipt as the OCR model reads it: shop, date and total, no approval number.
inline engine::ModelOutput receipt_reading() {
  std::vector<records::OcrLine> lines = {{"영수증", 0.95f, 0.1f, 0.05f, 0.9f, 0.1f},
                                        {"상호: 카페 온새미로", 0.95f, 0.1f, 0.15f, 0.9f, 0.2f},
                                        {"거래일자: 2024-03-05", 0.95f, 0.1f, 0.25f, 0.9f, 0.3f},
                                        {"합계: 20,500원", 0.95f, 0.1f, 0.35f, 0.9f, 0.4f}};
  engine::OcrOutput out;
  out.text = engine::join_ocr_lines(lines);
  out.confidence = 0.95f;
  out.lines = std::move(lines);
  return out;
}

}  // namespace velmora::testing
