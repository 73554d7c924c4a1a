#pragma once
// The mosaic feature's models: the face session (always on the CPU), the object detector
// "yolox_s" and the text detector of "ocr_korean", loaded together once per process.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "blur/faces.hpp"
#include "engine/model_output.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session.hpp"
#include "util/result.hpp"

namespace velmora::blur {

// Immutable once built; the face session runs one picture at a time on its own lock.
struct BlurEngines {
  std::shared_ptr<const FaceDetector> face;  // null until a search for faces needed it
  std::shared_ptr<const engine::OnnxEngine> detector;       // "yolox_s", when installed
  std::shared_ptr<const engine::OnnxEngine> text_detector;  // "ocr_korean", when installed
  // A card whose model files are missing: a search that needs it fails with this load error rather
  // than passing for one that found nothing.
  std::optional<engine::EngineError> detector_missing;
  std::optional<engine::EngineError> text_detector_missing;
};

// Whether a face model is in the models folder: a YuNet file the user put there, or the CenterFace
// model that scripts/download_models.sh installs.
bool face_model_installed(const engine::ModelsDir& models_dir);

// The load error of the model a search of people or plates needs and cannot have, if any.
std::optional<engine::EngineError> missing_search_model(const BlurEngines& engines, bool plates, bool people);

// Empty until the first successful load, then kept for the life of the process; the face session
// joins the kept detectors when a search first asks for faces.
struct EnginesSlot {
  std::mutex mutex;
  std::shared_ptr<const BlurEngines> engines;
};

// The load error of a card `model_id` whose model files are missing; nothing when there is no such
// card or its files are all there.
std::optional<engine::EngineError> missing_model_error(const engine::ModelRegistry& registry, std::string_view model_id,
                                                       const engine::ModelsDir& models_dir);

// The engine of the card `model_id`; nothing when there is no such card or its model files are
// missing. A load failure is its display text.
Result<std::shared_ptr<const engine::OnnxEngine>> load_engine_by_id(const engine::ModelRegistry& registry,
                                                                    std::string_view model_id, bool cpu_only,
                                                                    const engine::ModelsDir& models_dir);

// The cached engines, or those missing loaded under the slot's lock: the detectors always, the face
// model only when `faces` asks for it, so people and plates work without it. The face model is
// face_yunet.onnx when the user put one there, else face_centerface.onnx. A failed load keeps
// nothing new, so the next call tries again.
Result<std::shared_ptr<const BlurEngines>> load_blur_engines(EnginesSlot& slot, const engine::ModelsDir& models_dir,
                                                             bool cpu_only, bool faces = true);

}  // namespace velmora::blur
