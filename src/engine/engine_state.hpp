#pragma once
// AppState, the application-wide state, one value per process, reached by every command handler:
// the two places the application keeps engine state, each behind a lock of its own (the model
// registry, replaced whole by a rescan, never edited, and the loaded engine, replaced whole by a
// load, emptied by an unload; a lock is held only to read or swap its slot, never across long
// work), and the two flags every model run reads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "util/result.hpp"

namespace velmora::command {
struct AppContext;
}

namespace velmora::engine {

class ModelRunner;
class OnnxEngine;

struct RegistrySlot {
  std::mutex mutex;
  ModelRegistry registry;
  // Where the cards come from; fixed when the slot is made, so it is read without the lock.
  ModelsDir models_dir = ModelsDir::system();
};

struct EngineSlot {
  std::mutex mutex;
  std::shared_ptr<const OnnxEngine> engine;
  // Each load, unload and CPU switch takes the next generation when it is asked for; a load that
  // finishes puts its engine in only when no later one has been put in or cleared the slot, so
  // the slot holds what the page asked for last, whatever order the loads end in.
  std::uint64_t requested = 0;
  std::uint64_t installed = 0;

  // The loaded engine, copied under the lock; null while none is loaded.
  std::shared_ptr<const OnnxEngine> loaded();
  // A runner over the loaded engine, copied under the lock; null while none is loaded.
  // `fine_detection` is the process-wide flag and must outlive the runner.
  std::shared_ptr<const ModelRunner> runner(const std::atomic<bool>& fine_detection);
};

struct AppState {
  // The loaded model, shared: a handler copies the handle and lets go of the lock at once.
  EngineSlot engine;
  // The model cards of the models folder, replaced whole by a rescan.
  RegistrySlot registry;

  // Models run on the CPU only: copied from the settings at start, changed by set_cpu_only.
  std::atomic<bool> cpu_only_flag{false};
  // Fine detection over corner tiles: starts false, never saved.
  std::atomic<bool> fine_detection{false};
};

// The application's AppState, one of its feature states (registered first, so it outlives the jobs
// of every other state).
AppState& app_state(command::AppContext& app);

inline constexpr std::string_view kEngineNotLoaded =
    "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.";

// A runner over the loaded engine when its card is an OCR model; null otherwise.
std::shared_ptr<const ModelRunner> loaded_ocr_runner(AppState& state);

// The loaded engine, or kEngineNotLoaded.
Result<std::shared_ptr<const OnnxEngine>> check_engine_loaded(AppState& state);
// A runner over the loaded engine, or kEngineNotLoaded.
Result<std::shared_ptr<const ModelRunner>> check_runner_loaded(AppState& state);

// refresh_models: rescans the folder while holding the registry lock, puts the new registry in
// place and answers the model list (a JSON array of ModelInfo objects).
json::Json refresh_models(RegistrySlot& slot);

// list_models: the model list of the held registry.
json::Json list_models(RegistrySlot& slot);

}  // namespace velmora::engine
