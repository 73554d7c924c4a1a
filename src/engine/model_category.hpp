#pragma once
// The kinds of model a card can describe; the text of each is how cards, the model list and
// messages name it.
#include <array>
#include <optional>
#include <string_view>

namespace velmora::engine {

enum class ModelCategory { Ocr, ObjectDetection, Classification, Segmentation, Embedding };

inline constexpr std::array<ModelCategory, 5> kModelCategories = {
    ModelCategory::Ocr, ModelCategory::ObjectDetection, ModelCategory::Classification,
    ModelCategory::Segmentation, ModelCategory::Embedding};

// "ocr", "object_detection", "classification", "segmentation" or "embedding".
std::string_view model_category_name(ModelCategory category);

// The category whose text is exactly `text` (case-sensitive), else nullopt.
std::optional<ModelCategory> parse_model_category(std::string_view text);

}  // namespace velmora::engine
