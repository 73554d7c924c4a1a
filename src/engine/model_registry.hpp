#pragma once
// The model registry (every card of the models folder by model id) and the model list the user
// sees of it. File presence and sizes in the list are looked up each time the list is built.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/models_dir.hpp"
#include "util/json.hpp"

namespace velmora::engine {

// Cards by model id, in byte order of the ids; one card per id.
struct ModelRegistry {
  std::map<std::string, ModelMetadata> cards;
};

// One entry of the model list.
struct ModelInfo {
  std::string model_id;
  std::string name;         // the card's name, else the model id
  std::string category;
  std::string description;  // empty when the card has none
  std::uint32_t input_width = 0;
  std::uint32_t input_height = 0;
  std::uint32_t input_channels = 0;
  bool files_ready = false;
  std::vector<std::string> missing_files;
  std::string file;
  std::uint64_t file_size_bytes = 0;  // of the card's files that are present
};

// Reads every card (*.yaml, *.yml) of the folder in name order; a later card with the same id
// replaces the earlier one. Problems go to the standard error stream as "[models] ..." lines.
ModelRegistry scan_model_registry(const ModelsDir& models_dir);

// The card with exactly this id, or nullptr.
const ModelMetadata* find_model(const ModelRegistry& registry, std::string_view model_id);

// The file names a card names: file, det_file, dict_file, labels_file (those it has).
std::vector<std::string> card_file_names(const ModelMetadata& card);

// The path of a file of the models folder when it exists and is a regular file (links followed).
std::optional<std::filesystem::path> locate_model_file(const ModelsDir& models_dir, std::string_view name);

// The card's file names that locate_model_file does not find, in card order.
std::vector<std::string> missing_model_files(const ModelsDir& models_dir, const ModelMetadata& card);

ModelInfo model_info(const ModelsDir& models_dir, const ModelMetadata& card);
std::vector<ModelInfo> list_model_infos(const ModelsDir& models_dir, const ModelRegistry& registry);

// The JSON object of one entry, keys in field order.
json::Json model_info_value(const ModelInfo& info);
// The JSON array of a list, as the model-list commands answer it.
json::Json model_list_value(const std::vector<ModelInfo>& infos);

}  // namespace velmora::engine
