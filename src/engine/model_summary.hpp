#pragma once
// The summary of a model file the user brings: its first input and output names, how many of each
// it has, and the id it would be registered under. The file is opened as a throw-away CPU session
// and nothing is written.
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {

struct ModelSummary {
  std::string model_id;     // the file stem; "user_model" without a usable file name
  std::string input_name;   // "input" when the model has none
  std::string output_name;  // "output" when the model has none
  std::uint64_t num_inputs = 0;
  std::uint64_t num_outputs = 0;
};

// Keys in field order.
json::Json to_json(const ModelSummary& summary);

// The file name without its last extension, or "user_model" when the path has no file name or
// it is not valid UTF-8.
std::string proposed_model_id(const std::filesystem::path& path);

// Opens the model on the CPU (basic graph optimisations, no execution provider) whatever the
// CPU-only setting says. Errors: "세션 빌더 실패: {}", "최적화 레벨 설정 실패: {}", "모델 로드 실패: {}"
// (for a missing path: "File at `{path}` does not exist"; for a pipe, a device or a folder: "일반 파일이
// 아닙니다: {name}").
Result<ModelSummary> inspect_model_file(const std::filesystem::path& path);

}  // namespace velmora::engine
