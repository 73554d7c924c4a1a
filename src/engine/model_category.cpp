/*
 * Maps categories to their card text and back, with the switch as the only list of names; a new
 * category needs both a case there and an entry in kModelCategories to be parsed.
 */
#include "engine/model_category.hpp"

namespace velmora::engine {

std::string_view model_category_name(ModelCategory category) {
  switch (category) {
    case ModelCategory::Ocr: return "ocr";
    case ModelCategory::ObjectDetection: return "object_detection";
    case ModelCategory::Classification: return "classification";
    case ModelCategory::Segmentation: return "segmentation";
    case ModelCategory::Embedding: return "embedding";
  }
  return "ocr";
}

std::optional<ModelCategory> parse_model_category(std::string_view text) {
  for (const ModelCategory c : kModelCategories) {
    if (model_category_name(c) == text) return c;
  }
  return std::nullopt;
}

}  // namespace velmora::engine
