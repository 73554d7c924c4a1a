#include "engine/model_runner.hpp"

#include <utility>

#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"

namespace velmora::engine {

EngineModelRunner::EngineModelRunner(std::shared_ptr<const OnnxEngine> engine,
                                     const std::atomic<bool>& fine_detection)
    : engine_(std::move(engine)), fine_detection_(fine_detection) {}

const ModelMetadata& EngineModelRunner::card() const { return engine_->card; }

EngineResult<ModelOutput> EngineModelRunner::run(std::span<const std::uint8_t> picture_bytes) const {
  return run_model(*engine_, picture_bytes, fine_detection_.load());
}

}  // namespace velmora::engine
