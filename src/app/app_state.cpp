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

}  // namespace velmora::app
