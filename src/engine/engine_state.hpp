#pragma once
// The two places the application keeps engine state, each behind a lock of its own: the model
// registry (replaced whole by a rescan, never edited) and the loaded engine (replaced whole by a
// load, emptied by an unload). A lock is held only to read or swap its slot, never across
// long work.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"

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

// refresh_models: rescans the folder while holding the registry lock, puts the new registry in
// place and answers the model list (a JSON array of ModelInfo objects).
json::Json refresh_models(RegistrySlot& slot);

// list_models: the model list of the held registry.
json::Json list_models(RegistrySlot& slot);

}  // namespace velmora::engine
