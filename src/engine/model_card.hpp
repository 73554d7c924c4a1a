#pragma once
// Model cards: the YAML file beside each model in the models folder that says what the model is
// and how to run it. A card stores no defaults: an absent optional value stays absent, and the
// part that reads it applies the default named below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/model_category.hpp"
#include "util/result.hpp"

namespace velmora::engine {

inline constexpr float kDefaultConfidenceThreshold = 0.25f;
inline constexpr float kDefaultIouThreshold = 0.45f;
inline constexpr float kDefaultDetThreshold = 0.3f;
inline constexpr float kDefaultBoxThreshold = 0.6f;
inline constexpr float kDefaultUnclipRatio = 1.5f;
inline constexpr std::uint64_t kDefaultNumClasses = 80;  // when there are no labels either

struct InputSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  std::optional<std::string> preprocess;  // "yolox_letterbox" selects the YOLOX input convention

  bool operator==(const InputSpec&) const = default;
};

struct OutputSpec {
  std::string type;  // descriptive only
  std::optional<std::uint64_t> num_classes;
  std::optional<float> confidence_threshold;

  bool operator==(const OutputSpec&) const = default;
};

struct PostprocessSpec {
  std::string type;  // "yolox" selects the YOLOX grid decoder
  std::optional<float> iou_threshold;
  std::optional<float> det_threshold;
  std::optional<float> box_threshold;
  std::optional<float> unclip_ratio;

  bool operator==(const PostprocessSpec&) const = default;
};

struct ModelMetadata {
  std::string model_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  ModelCategory category = ModelCategory::Ocr;
  std::string file;  // for ocr: the recognition model
  std::optional<std::string> det_file;
  std::optional<std::string> dict_file;
  std::optional<std::string> labels_file;
  InputSpec input;
  OutputSpec output;
  PostprocessSpec postprocess;

  bool operator==(const ModelMetadata&) const = default;
};

// Reads one card file. Errors: "메타데이터 파일 읽기 실패({path}): {error}" when the file cannot be
// read as UTF-8, "YAML 파싱 실패({path}): {reason}" when it is not a valid card.
Result<ModelMetadata> read_model_card(const std::filesystem::path& path);

// Parses card text; the error is the reason alone. read_model_card wraps it.
Result<ModelMetadata> parse_model_card(std::string_view yaml);

// The card as YAML: keys in declaration order, absent optional values left out; reading it back
// gives the same card.
std::string write_model_card(const ModelMetadata& card);

}  // namespace velmora::engine
