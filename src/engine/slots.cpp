#include "engine/engine_state.hpp"

#include "engine/model_runner.hpp"

namespace velmora::engine {

std::shared_ptr<const OnnxEngine> EngineSlot::loaded() {
  const std::lock_guard lock(mutex);
  return engine;
}

std::shared_ptr<const ModelRunner> EngineSlot::runner(const std::atomic<bool>& fine_detection) {
  std::shared_ptr<const OnnxEngine> held = loaded();
  if (!held) return nullptr;
  return std::make_shared<const EngineModelRunner>(std::move(held), fine_detection);
}

json::Json refresh_models(RegistrySlot& slot) {
  const std::lock_guard lock(slot.mutex);
  slot.registry = scan_model_registry(slot.models_dir);
  return model_list_value(list_model_infos(slot.models_dir, slot.registry));
}

json::Json list_models(RegistrySlot& slot) {
  const std::lock_guard lock(slot.mutex);
  return model_list_value(list_model_infos(slot.models_dir, slot.registry));
}

}  // namespace velmora::engine
