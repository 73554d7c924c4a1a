#pragma once
// The OCR card that scripts/download_models.sh installs into the repository's models folder, loaded
// on the CPU as the program loads it; for the real-model tests and the OCR benchmarks.
#include <filesystem>
#include <string>

#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"

namespace velmora::testing {

inline std::filesystem::path installed_ocr_card() {
  return std::filesystem::path(VELMORA_REPO_MODELS_DIR) / "ocr_korean.yaml";
}

inline engine::EngineResult<engine::OnnxEngine> installed_ocr_engine() {
  const engine::ModelsDir models = engine::ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  const engine::ModelRegistry registry = engine::scan_model_registry(models);
  const engine::ModelMetadata* card = engine::find_model(registry, "ocr_korean");
  if (card == nullptr) return engine::config_error("no ocr_korean card: run bash scripts/download_models.sh");
  return engine::load_engine(*card, true, models);
}

}  // namespace velmora::testing
