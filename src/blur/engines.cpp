/*
 * Loads the mosaic models and keeps them in a slot shared by picture scans and video jobs. The
 * first call to load_blur_engines scans the registry and loads the object and text detectors; the
 * face session is added by the first call that asks for faces. A detector whose files are absent
 * doesn't fail the load: it stays null with an error recorded beside it, which
 * missing_search_model hands to a search that needs it. An absent face model does fail the call
 * that asked for it. A set placed in the slot is never changed, only replaced by an extended copy.
 */
#include "blur/engines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session.hpp"
#include "engine/session_builder.hpp"
#include "platform/system_facts.hpp"

namespace velmora::blur {

namespace {

// A YuNet file the user puts in place is used first; the model installer fetches CenterFace.
constexpr std::string_view kUserFaceModel = "face_yunet.onnx";
constexpr std::string_view kInstalledFaceModel = "face_centerface.onnx";
// The single {} takes the full path of the CenterFace file. The text is parsed at run time, so a
// stray brace added here would throw when the message is built, not fail to compile.
constexpr std::string_view kFaceModelMissing =
    "모델 파일이 없습니다: {}\n→ 얼굴 찾기 모델은 모델 설치(scripts/download_models.sh)가 받아 와요. 설치를 다시 "
    "실행하거나, YuNet 얼굴 검출 모델(ONNX)을 이 폴더에 face_yunet.onnx 라는 이름으로 넣어 주세요. "
    "그 전에는 '얼굴' 을 끄면 번호판과 사람은 가릴 수 있어요.";

// The processors this process may use (a cpuset or `taskset` narrows them), at most 4.
unsigned face_threads() {
  // The lower bound keeps a count of 0 from asking for no threads: 0 gives 1, 2 stays 2 and 16
  // gives 4.
  return static_cast<unsigned>(std::clamp<std::size_t>(platform::usable_processor_count(), 1, 4));
}

bool is_file(const std::filesystem::path& path) {
  // With the error_code form, an absent or unreadable path answers false instead of throwing. A
  // directory of that name is false too.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The user's YuNet file, else the installed CenterFace; a missing model says where it goes.
Result<std::shared_ptr<const FaceDetector>> load_face_detector(const engine::ModelsDir& models_dir) {
  const std::filesystem::path user_path = models_dir.file_path(kUserFaceModel);
  const std::filesystem::path installed_path = models_dir.file_path(kInstalledFaceModel);
  // Tested once, and the answer picks both the path and the kind, so the two always agree. A user
  // file that is present but fails to load is an error; the installed model is not tried in its
  // place.
  const bool user = is_file(user_path);
  if (!user && !is_file(installed_path)) {
    return fail(
        engine::model_load_error(fmt::format(fmt::runtime(kFaceModelMissing), installed_path.string())).display());
  }
  const std::filesystem::path& path = user ? user_path : installed_path;
  auto bytes = engine::read_model_bytes(path);
  if (!bytes) return fail(bytes.error().display());
  auto session = engine::build_cpu_session(*bytes, path, face_threads(), engine::InputShapes::Varying);
  if (!session) return fail(session.error().display());
  auto detector = std::make_shared<FaceDetector>();
  detector->session = std::move(*session);
  detector->kind = user ? FaceModelKind::kYuNet : FaceModelKind::kCenterFace;
  return std::shared_ptr<const FaceDetector>(std::move(detector));
}

}  // namespace

bool face_model_installed(const engine::ModelsDir& models_dir) {
  // Must accept the same two names as load_face_detector, or the page would be told something the
  // loader contradicts.
  return is_file(models_dir.file_path(kUserFaceModel)) || is_file(models_dir.file_path(kInstalledFaceModel));
}

std::optional<engine::EngineError> missing_model_error(const engine::ModelRegistry& registry, std::string_view model_id,
                                                       const engine::ModelsDir& models_dir) {
  const engine::ModelMetadata* card = engine::find_model(registry, model_id);
  // An id the registry doesn't know is not an error here, so missing_search_model has nothing to
  // report for it.
  if (card == nullptr) return std::nullopt;
  const std::vector<std::string> missing = engine::missing_model_files(models_dir, *card);
  if (missing.empty()) return std::nullopt;
  return engine::model_load_error(fmt::format("모델 파일이 없습니다: {}", fmt::join(missing, ", ")));
}

std::optional<engine::EngineError> missing_search_model(const BlurEngines& engines, bool plates, bool people) {
  // People and plates both need the object detector; plates need the text detector as well. If
  // both are missing, a plate search reports the object detector, while a search for people alone
  // ignores a missing text detector.
  if ((plates || people) && engines.detector_missing) return engines.detector_missing;
  if (plates && engines.text_detector_missing) return engines.text_detector_missing;
  return std::nullopt;
}

Result<std::shared_ptr<const engine::OnnxEngine>> load_engine_by_id(const engine::ModelRegistry& registry,
                                                                    std::string_view model_id, bool cpu_only,
                                                                    const engine::ModelsDir& models_dir) {
  const engine::ModelMetadata* card = engine::find_model(registry, model_id);
  // A card without its weights is no card: the search it serves is skipped.
  if (card == nullptr || !engine::missing_model_files(models_dir, *card).empty()) {
    // A success holding null, distinct from a failure: callers must test the pointer as well as
    // the result.
    return std::shared_ptr<const engine::OnnxEngine>();
  }
  auto loaded = engine::load_engine(*card, cpu_only, models_dir);
  if (!loaded) return fail(loaded.error().display());
  return std::shared_ptr<const engine::OnnxEngine>(std::make_shared<engine::OnnxEngine>(std::move(*loaded)));
}

Result<std::shared_ptr<const BlurEngines>> load_blur_engines(EnginesSlot& slot, const engine::ModelsDir& models_dir,
                                                             bool cpu_only, bool faces) {
  // Held for the whole load, so a second caller waits and then finds the slot filled instead of
  // loading the same models again.
  const std::lock_guard lock(slot.mutex);
  // A kept set without a face session still serves a call with `faces` off; with `faces` on, the
  // code goes on to load just the face model.
  if (slot.engines && (slot.engines->face || !faces)) return slot.engines;
  // Others may be reading the kept set without the lock, so it is copied, not altered. The copy
  // shares the loaded detectors and costs no reload.
  auto engines = slot.engines ? std::make_shared<BlurEngines>(*slot.engines) : std::make_shared<BlurEngines>();
  // `cpu_only` matters only in this branch. Once a set is kept, later calls get its detectors and
  // its record of missing files, whatever they pass and whatever has been installed since.
  if (!slot.engines) {
    const engine::ModelRegistry registry = engine::scan_model_registry(models_dir);
    auto detector = load_engine_by_id(registry, "yolox_s", cpu_only, models_dir);
    if (!detector) return std::move(detector).take_error();
    auto text_detector = load_engine_by_id(registry, "ocr_korean", cpu_only, models_dir);
    if (!text_detector) return std::move(text_detector).take_error();
    engines->detector = std::move(*detector);
    engines->text_detector = std::move(*text_detector);
    engines->detector_missing = missing_model_error(registry, "yolox_s", models_dir);
    engines->text_detector_missing = missing_model_error(registry, "ocr_korean", models_dir);
  }
  if (faces) {
    auto face = load_face_detector(models_dir);
    // Returning here leaves the slot as it was. On a first call that also drops the detectors just
    // loaded, and the next call loads them again.
    if (!face) return std::move(face).take_error();
    engines->face = std::move(*face);
  }
  // Jobs already running keep the engines they were given; later calls get these.
  slot.engines = std::move(engines);
  return slot.engines;
}

}  // namespace velmora::blur
