/*
 * Guards access to the loaded engine and the model registry, each behind the mutex of its slot.
 * The engine is handed out as a shared pointer copied under the lock, so a caller can go on using
 * it after the slot changes. The check functions turn an empty slot into an error, while the plain
 * getters return null.
 */
#include "engine/engine_state.hpp"

#include "engine/model_category.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"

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

Result<std::shared_ptr<const OnnxEngine>> check_engine_loaded(AppState& state) {
  std::shared_ptr<const OnnxEngine> engine = state.engine.loaded();
  if (!engine) return fail(std::string(kEngineNotLoaded));
  return engine;
}

Result<std::shared_ptr<const ModelRunner>> check_runner_loaded(AppState& state) {
  std::shared_ptr<const ModelRunner> runner = state.engine.runner(state.fine_detection);
  if (!runner) return fail(std::string(kEngineNotLoaded));
  return runner;
}

// Null has two meanings here: no engine is loaded, or the loaded model is not an OCR model.
std::shared_ptr<const ModelRunner> loaded_ocr_runner(AppState& state) {
  std::shared_ptr<const ModelRunner> runner = state.engine.runner(state.fine_detection);
  if (!runner || runner->card().category != ModelCategory::Ocr) return nullptr;
  return runner;
}

json::Json refresh_models(RegistrySlot& slot) {
  // Held through the scan, so list_models waits and never reads a half-replaced registry.
  const std::lock_guard lock(slot.mutex);
  slot.registry = scan_model_registry(slot.models_dir);
  return model_list_value(list_model_infos(slot.models_dir, slot.registry));
}

json::Json list_models(RegistrySlot& slot) {
  const std::lock_guard lock(slot.mutex);
  return model_list_value(list_model_infos(slot.models_dir, slot.registry));
}

}  // namespace velmora::engine
