/*
 * Reads the model cards of a folder into a map by id, then builds list entries and their JSON from
 * that map. The scan skips what it cannot read and reports it on the error stream, so it has no
 * failure result. Whether a card's files exist is decided by one look-up, which asks the folder
 * again on each call. A list therefore shows the disk as it is when the list is built, while the
 * cards stay as they were scanned.
 */
#include "engine/model_registry.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

namespace velmora::engine {

namespace fs = std::filesystem;

ModelRegistry scan_model_registry(const ModelsDir& models_dir) {
  ModelRegistry registry;
  const fs::path dir = models_dir();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that cannot be opened gives an empty registry, which a caller cannot tell from a
  // folder without cards except by the logged line.
  if (ec) {
    std::cerr << fmt::format("[models] models 폴더 읽기 실패({}): {}\n", dir.string(), ec.message());
    return registry;
  }
  std::vector<fs::path> cards;
  for (const fs::directory_iterator end; it != end;) {
    const fs::path& p = it->path();
    const std::string ext = p.extension().string();
    // The match is case-sensitive, so `a.YAML` is passed over. The path is copied because `p`
    // refers to the iterator's current entry and must not be used after the increment.
    if (ext == ".yaml" || ext == ".yml") cards.push_back(p);
    it.increment(ec);
    if (ec) {
      // The listing broke off and cannot go on: the cards found so far are still read.
      std::cerr << fmt::format("[models] models 폴더 읽기 실패({}): {}\n", dir.string(), ec.message());
      break;
    }
  }
  // Name order, so which of two cards with one id wins does not depend on the file system.
  std::sort(cards.begin(), cards.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  for (const fs::path& p : cards) {
    auto card = read_model_card(p);
    if (!card) {
      std::cerr << fmt::format("[models] {}\n", card.error());
      continue;
    }
    // The key needs its own copy of the id, as the same call moves the card, `model_id` included,
    // into the map.
    std::string id = card->model_id;
    registry.cards.insert_or_assign(std::move(id), std::move(*card));
  }
  return registry;
}

const ModelMetadata* find_model(const ModelRegistry& registry, std::string_view model_id) {
  // The pointer returned leads into the registry's own map: it stays valid while other cards are
  // added, but must not outlive the registry.
  const auto it = registry.cards.find(std::string(model_id));
  return it == registry.cards.end() ? nullptr : &it->second;
}

std::vector<std::string> card_file_names(const ModelMetadata& card) {
  std::vector<std::string> names{card.file};
  // Looping over pointers avoids copying the optional fields: `*name` asks whether the field is
  // set, `**name` is its text. `card.file` is listed without such a test.
  for (const auto* name : {&card.det_file, &card.dict_file, &card.labels_file}) {
    if (*name) names.push_back(**name);
  }
  return names;
}

std::optional<fs::path> locate_model_file(const ModelsDir& models_dir, std::string_view name) {
  fs::path path = models_dir.file_path(name);
  std::error_code ec;
  // With an error code the check does not throw, and a path that cannot be examined counts as not
  // found.
  if (fs::is_regular_file(path, ec)) return path;
  return std::nullopt;
}

std::vector<std::string> missing_model_files(const ModelsDir& models_dir, const ModelMetadata& card) {
  std::vector<std::string> missing;
  for (std::string& name : card_file_names(card)) {
    // The name is moved only after the look-up has used it, out of a temporary list that lives
    // until the loop ends.
    if (!locate_model_file(models_dir, name)) missing.push_back(std::move(name));
  }
  return missing;
}

ModelInfo model_info(const ModelsDir& models_dir, const ModelMetadata& card) {
  ModelInfo info;
  info.model_id = card.model_id;
  info.name = card.name.value_or(card.model_id);
  info.category = std::string(model_category_name(card.category));
  info.description = card.description.value_or("");
  info.input_width = card.input.width;
  info.input_height = card.input.height;
  info.input_channels = card.input.channels;
  for (const std::string& name : card_file_names(card)) {
    if (const auto path = locate_model_file(models_dir, name)) {
      std::error_code ec;
      const auto size = fs::file_size(*path, ec);
      // A file whose size cannot be read adds nothing but is not listed as missing. With a
      // 100-byte model, a 20-byte dictionary and an absent labels file, the total is 120 and
      // `files_ready` is false.
      if (!ec) info.file_size_bytes += size;
    } else {
      info.missing_files.push_back(name);
    }
  }
  info.files_ready = info.missing_files.empty();
  info.file = card.file;
  return info;
}

std::vector<ModelInfo> list_model_infos(const ModelsDir& models_dir, const ModelRegistry& registry) {
  std::vector<ModelInfo> infos;
  infos.reserve(registry.cards.size());
  for (const auto& [id, card] : registry.cards) infos.push_back(model_info(models_dir, card));
  return infos;
}

json::Json model_info_value(const ModelInfo& info) {
  json::Json j = json::Json::object();
  j["model_id"] = info.model_id;
  j["name"] = info.name;
  j["category"] = info.category;
  j["description"] = info.description;
  j["input_width"] = info.input_width;
  j["input_height"] = info.input_height;
  j["input_channels"] = info.input_channels;
  j["files_ready"] = info.files_ready;
  j["missing_files"] = info.missing_files;
  j["file"] = info.file;
  j["file_size_bytes"] = info.file_size_bytes;
  return j;
}

json::Json model_list_value(const std::vector<ModelInfo>& infos) {
  json::Json list = json::Json::array();
  for (const ModelInfo& info : infos) list.push_back(model_info_value(info));
  return list;
}

}  // namespace velmora::engine
