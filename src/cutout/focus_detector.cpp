// The focus detector slot: the "yolox_s" engine is loaded once per process, from a fresh scan of
// the model cards, separately from the engine the user loads. A missing card or a failed load is
// remembered and not reported (load_engine logs its own line): crops then centre on the saliency
// estimate. Runs take copies of it on a share of the cores, one per photo being fitted.
#include <algorithm>

#include "cutout/cutout.hpp"
#include "engine/model_card.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session_builder.hpp"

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

std::shared_ptr<FocusWorkers> focus_workers(FocusDetectorSlot& slot, const engine::ModelsDir& models_dir,
                                            bool cpu_only) {
  const std::lock_guard lock(slot.mutex);
  if (!slot.workers && slot.engine) {
    const engine::ThreadBudget budget = engine::thread_budget(engine::core_count(), std::nullopt);
    slot.workers =
        std::make_shared<FocusWorkers>(slot.engine, models_dir, cpu_only, budget.workers, budget.worker_threads);
  }
  return slot.workers;
}

FocusWorkers::FocusWorkers(std::shared_ptr<const engine::OnnxEngine> shared, const engine::ModelsDir& models_dir,
                           bool cpu_only, std::size_t copies, unsigned threads)
    : shared_(std::move(shared)),
      models_dir_(std::make_unique<engine::ModelsDir>(models_dir)),
      cpu_only_(cpu_only),
      copies_(std::max<std::size_t>(copies, 1)),
      threads_(std::max(threads, 1u)),
      // A GPU session already runs one picture after another faster than copies on the CPU would.
      copies_fail_(shared_->provider_label() != engine::kProviderCpu) {}

FocusWorkers::~FocusWorkers() = default;

FocusWorkers::Lease FocusWorkers::lease() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (copies_fail_) return Lease(nullptr, shared_, false);
    if (!free_.empty()) {
      auto engine = std::move(free_.back());
      free_.pop_back();
      return Lease(this, std::move(engine), true);
    }
    if (built_ < copies_) break;
    freed_.wait(lock);
  }
  ++built_;
  lock.unlock();
  auto copy = engine::load_engine(shared_->card, cpu_only_, *models_dir_, threads_);
  if (copy) return Lease(this, std::make_shared<const engine::OnnxEngine>(std::move(*copy)), true);
  lock.lock();
  --built_;
  copies_fail_ = true;
  freed_.notify_all();
  return Lease(nullptr, shared_, false);
}

FocusWorkers::Lease::~Lease() {
  if (owner_ == nullptr || !copy_ || !engine_) return;
  {
    const std::lock_guard lock(owner_->mutex_);
    owner_->free_.push_back(std::move(engine_));
  }
  owner_->freed_.notify_one();
}

}  // namespace velmora::cutout
