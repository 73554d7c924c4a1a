// The focus detector slot: the "yolox_s" engine is loaded once per process, from a fresh scan of
// the model cards, separately from the engine the user loads. A missing card or a failed load is
// remembered and not reported (load_engine logs its own line): crops then centre on the saliency
// estimate.
#include "cutout/cutout.hpp"
#include "engine/engine.hpp"

namespace velmora::cutout {
namespace {

constexpr std::string_view kDetectorModelId = "yolox_s";

std::shared_ptr<const engine::OnnxEngine> load_detector(const engine::ModelsDir& models_dir,
                                                        bool cpu_only) {
  const engine::ModelRegistry registry = engine::scan_model_registry(models_dir);
  const engine::ModelMetadata* card = engine::find_model(registry, kDetectorModelId);
  if (card == nullptr) return nullptr;
  auto loaded = engine::load_engine(*card, cpu_only, models_dir);
  if (!loaded) return nullptr;
  return std::make_shared<const engine::OnnxEngine>(std::move(*loaded));
}

}  // namespace

std::shared_ptr<const engine::OnnxEngine> ensure_focus_detector(FocusDetectorSlot& slot,
                                                                const engine::ModelsDir& models_dir,
                                                                bool cpu_only) {
  const std::lock_guard lock(slot.mutex);
  if (!slot.tried) {
    slot.engine = load_detector(models_dir, cpu_only);
    slot.tried = true;
  }
  return slot.engine;
}

}  // namespace velmora::cutout
