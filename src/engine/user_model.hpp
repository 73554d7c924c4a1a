#pragma once
// Registering a model the user brings: the file is copied into the models folder, a card is
// written beside it and the registry is rebuilt, so the model is listed and loads like the ones
// that ship. OCR models need several files and are refused; their cards are written by hand.
//
// Registration never destroys another model: an existing "{id}.yaml" is replaced only when it is
// an earlier registration of the same id, and an existing model file only when no card of another
// id names it. Files are written under a temporary name and renamed into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/model_card.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/engine_state.hpp"
#include "util/result.hpp"

namespace velmora::engine {

inline constexpr std::string_view kUserModelDescription = "사용자 등록 모델";

// "object_detection", "segmentation" and "embedding" are themselves, "ocr" is refused, and every
// other text (any letter case, the empty text) is classification.
Result<ModelCategory> user_model_category(std::string_view text);

struct UserModelRequest {
  std::filesystem::path model_path;
  ModelCategory category = ModelCategory::Classification;
  std::optional<std::string> model_id;  // used unchanged unless blank
  std::optional<std::uint32_t> width;   // 224 when absent
  std::optional<std::uint32_t> height;  // 224 when absent
  std::optional<std::uint32_t> channels;  // 3 when absent
};

// The card registration writes for a model of that category.
ModelMetadata user_model_card(std::string model_id, ModelCategory category, std::string file,
                              std::uint32_t width, std::uint32_t height, std::uint32_t channels);

// The blocking work: checks, copy, card. Returns the card written. Nothing is logged.
Result<ModelMetadata> register_user_model_task(const UserModelRequest& request, const ModelsDir& models_dir);

// The task, then a rescan of the folder (no lock held) swapped into the slot under its lock.
// Answers the new model's list entry. Blocking.
Result<ModelInfo> register_user_model(RegistrySlot& slot, const UserModelRequest& request);

}  // namespace velmora::engine
