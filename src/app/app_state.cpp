#include "app/app_state.hpp"

namespace velmora::app {

Result<std::shared_ptr<const engine::OnnxEngine>> check_engine_loaded(AppState& state) {
  std::shared_ptr<const engine::OnnxEngine> engine;
  {
    std::lock_guard lock(state.engine.mutex);
    engine = state.engine.engine;
  }
  if (!engine) return fail(std::string(kEngineNotLoaded));
  return engine;
}

std::shared_ptr<const engine::ModelRunner> loaded_ocr_runner(AppState& state) {
  std::shared_ptr<const engine::OnnxEngine> engine;
  {
    std::lock_guard lock(state.engine.mutex);
    engine = state.engine.engine;
  }
  if (!engine) return nullptr;
  auto runner = std::make_shared<const engine::EngineModelRunner>(std::move(engine), state.fine_detection);
  if (runner->card().category != engine::ModelCategory::Ocr) return nullptr;
  return runner;
}

}  // namespace velmora::app
