#pragma once
// Loading a model into the engine slot by id (the commands load_model and auto_prepare) and
// letting it go (unload_model). Locks are taken only to find a card or to swap the engine; the
// load itself runs with no lock held.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_registry.hpp"
#include "engine/engine_state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {

// Finds and copies the card, refuses it when files are missing, builds the engine with the
// CPU-only flag as it is now and puts it in the slot. Answers the card's ModelInfo or the error
// text. Blocking: call it from a worker.
Result<ModelInfo> load_model_by_id(RegistrySlot& registry, EngineSlot& slot, const std::atomic<bool>& cpu_only,
                                   std::string_view model_id);

struct PrepareStatus {
  std::optional<std::string> model_id;
  std::optional<std::string> db_path;
  std::vector<std::string> done;
  std::vector<std::string> errors;
};

json::Json to_json(const PrepareStatus& status);

// Loads "yolox_s" when no engine is loaded, then reports the loaded model and the open history
// database (`db_path` reads it under its own lock). Blocking.
PrepareStatus auto_prepare(RegistrySlot& registry, EngineSlot& slot, const std::atomic<bool>& cpu_only,
                           const std::function<std::optional<std::string>()>& db_path);

// Empties the slot; a load still running is not put in afterwards.
void unload_model(EngineSlot& slot);

namespace detail {
// The generation of a load being asked for now.
std::uint64_t begin_load(EngineSlot& slot);
// Puts the engine in unless a later load was put in or the slot was emptied since `generation`
// was taken; false when it was not put in.
bool finish_load(EngineSlot& slot, std::uint64_t generation, std::shared_ptr<const OnnxEngine> engine);
}  // namespace detail

}  // namespace velmora::engine
