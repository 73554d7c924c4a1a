/*
 * Gives handlers the loaded model as a shared handle, which stays valid for its holder even if the
 * engine slot is given another model meanwhile. The two checks turn an empty slot into the
 * kEngineNotLoaded error.
 */
#include "app/app_state.hpp"

#include "engine/model_category.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"

namespace velmora::app {

Result<std::shared_ptr<const engine::OnnxEngine>> check_engine_loaded(AppState& state) {
  std::shared_ptr<const engine::OnnxEngine> engine = state.engine.loaded();
  if (!engine) return fail(std::string(kEngineNotLoaded));
  return engine;
}

Result<std::shared_ptr<const engine::ModelRunner>> check_runner_loaded(AppState& state) {
  std::shared_ptr<const engine::ModelRunner> runner = state.engine.runner(state.fine_detection);
  if (!runner) return fail(std::string(kEngineNotLoaded));
  return runner;
}

// Null means either no model or one of another category; callers that must tell these apart need
// check_runner_loaded.
std::shared_ptr<const engine::ModelRunner> loaded_ocr_runner(AppState& state) {
  std::shared_ptr<const engine::ModelRunner> runner = state.engine.runner(state.fine_detection);
  if (!runner || runner->card().category != engine::ModelCategory::Ocr) return nullptr;
  return runner;
}

}  // namespace velmora::app
