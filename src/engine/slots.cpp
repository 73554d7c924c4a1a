#include "engine/slots.hpp"

namespace velmora::engine {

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
