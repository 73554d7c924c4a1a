/*
 * Loads a model by id and swaps it into the engine slot, without letting a slow, older load
 * replace a newer result. load_model_by_id copies the card, checks its files, takes a generation
 * number with begin_load, builds the engine and offers it to finish_load. The slot's two counters
 * decide the outcome: requested is the last number given out, installed the number of the load
 * last put in. unload_model raises both, and auto_prepare runs the same path for one fixed model
 * when the slot is empty.
 */
#include "engine/model_loader.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "util/log.hpp"
#include "engine/onnx_engine.hpp"

namespace velmora::engine {

namespace {

constexpr std::string_view kPrepareModel = "yolox_s";

// ["a", "b"] with quotes and backslashes escaped, as the log shows a list.
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

Result<ModelInfo> load_model_by_id(RegistrySlot& registry, EngineSlot& slot, const std::atomic<bool>& cpu_only,
                                   std::string_view model_id) {
  // A copy, because the pointer from find_model is used only while the registry is locked, and the
  // load goes on long after that.
  std::optional<ModelMetadata> card;
  {
    const std::lock_guard lock(registry.mutex);
    if (const ModelMetadata* found = find_model(registry.registry, model_id)) card = *found;
  }
  if (!card) return fail(fmt::format("모델 메타데이터를 찾을 수 없습니다: {}", model_id));
  const ModelsDir& models_dir = registry.models_dir;
  const std::vector<std::string> missing = missing_model_files(models_dir, *card);
  if (!missing.empty()) {
    return fail(fmt::format(
        "모델 파일이 없습니다: {}\n폴더: {}\n→ 프로젝트 루트에서 scripts/download_models.sh 을 실행하세요.",
        fmt::join(missing, ", "), models_dir().string()));
  }
  // Has to be built before the card is moved into load_engine below.
  ModelInfo info = model_info(models_dir, *card);
  logging::log_line("INFO", logging::format_capped("모델 로드: {}", model_id));

  // Taken after the refusals above, so a request with missing files uses up no number, and before
  // the slow build, so numbers follow the order in which loads begin.
  const std::uint64_t generation = detail::begin_load(slot);
  std::optional<EngineResult<OnnxEngine>> loaded;
  try {
    loaded.emplace(load_engine(std::move(*card), cpu_only.load(), models_dir));
  } catch (const std::exception& e) {
    return fail(fmt::format("로드 작업 실패: {}", e.what()));
  }
  if (!*loaded) {
    const std::string text = loaded->error().display();
    logging::log_line("ERROR", logging::format_capped("모델 로드: {}", text));
    return fail(text);
  }
  // Not being put in counts as a failure for the caller even though the engine was built; that
  // engine is then dropped.
  if (!detail::finish_load(slot, generation, std::make_shared<const OnnxEngine>(std::move(**loaded)))) {
    return fail(fmt::format("로드 작업 실패: 나중에 요청된 작업이 먼저 끝나 이 모델({})은 적용하지 않았습니다",
                            model_id));
  }
  return info;
}

namespace detail {

std::uint64_t begin_load(EngineSlot& slot) {
  const std::lock_guard lock(slot.mutex);
  return ++slot.requested;
}

bool finish_load(EngineSlot& slot, std::uint64_t generation, std::shared_ptr<const OnnxEngine> engine) {
  std::shared_ptr<const OnnxEngine> replaced;
  {
    const std::lock_guard lock(slot.mutex);
    // Loads A and B take 1 and 2. If B ends first, installed is 2 and A is turned away, as 1 <= 2.
    // If A ends first it goes in, and B replaces it later.
    if (generation <= slot.installed) return false;
    replaced = std::move(slot.engine);
    slot.engine = std::move(engine);
    slot.installed = generation;
  }
  // The old engine is freed here, outside the lock, unless a running feature still holds it.
  return true;
}

}  // namespace detail

// Absent values become null, so the object has the same four keys each time.
json::Json to_json(const PrepareStatus& status) {
  json::Json j = json::Json::object();
  j["model_id"] = status.model_id ? json::Json(*status.model_id) : json::Json(nullptr);
  j["db_path"] = status.db_path ? json::Json(*status.db_path) : json::Json(nullptr);
  j["done"] = status.done;
  j["errors"] = status.errors;
  return j;
}

PrepareStatus auto_prepare(RegistrySlot& registry, EngineSlot& slot, const std::atomic<bool>& cpu_only,
                           const std::function<std::optional<std::string>()>& db_path) {
  PrepareStatus status;
  {
    // Held only for this look: load_model_by_id locks both the slot and the registry itself.
    const std::lock_guard lock(slot.mutex);
    if (slot.engine) status.model_id = slot.engine->model_id();
  }
  // A model whose files are not installed is no failure of the preparation: the model list already
  // shows it as missing, and the detector is not obtainable everywhere (placing its file in the
  // models folder is enough for it to be loaded here at the next start).
  bool installed = true;
  {
    const std::lock_guard lock(registry.mutex);
    // When the registry has no such card, installed stays true, so the load is still tried and its
    // "not found" error lands in status.errors.
    if (const ModelMetadata* card = find_model(registry.registry, kPrepareModel)) {
      installed = missing_model_files(registry.models_dir, *card).empty();
    }
  }
  if (!installed) logging::log_line("INFO", logging::format_capped("자동 준비: {} 파일이 없어 건너뜀", kPrepareModel));
  if (!status.model_id && installed) {
    auto loaded = load_model_by_id(registry, slot, cpu_only, kPrepareModel);
    if (loaded) {
      status.done.emplace_back("OCR 준비");
      status.model_id = loaded->model_id;
    } else {
      status.errors.push_back(fmt::format("모델: {}", loaded.error()));
    }
  }
  // Asked for whether the model was loaded, skipped or failed, so a model error does not hide the
  // database path.
  status.db_path = db_path();
  logging::log_line("INFO", logging::format_capped("자동 준비: {} {}", quoted_list(status.done), quoted_list(status.errors)));
  return status;
}

void unload_model(EngineSlot& slot) {
  const std::lock_guard lock(slot.mutex);
  slot.engine.reset();
  // With requested at 2 and both loads still running, both counters become 3: generations 1 and 2
  // are refused when they finish, and the next load gets 4 and can go in.
  slot.installed = ++slot.requested;
}

}  // namespace velmora::engine
