#pragma once
// AppState: the application-wide state, one value per process, reached by every command handler.
// Each slot has its own lock; the engine slot's lock is held only to copy or replace the handle.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/camera.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "ledger/ledger_state.hpp"
#include "util/result.hpp"

namespace velmora::engine {
class ModelRunner;
class OnnxEngine;
}  // namespace velmora::engine

namespace velmora::app {

struct AppState {
  // The loaded model, shared: a handler copies the handle and lets go of the lock at once.
  engine::EngineSlot engine;
  // The model cards of the models folder, replaced whole by a rescan.
  engine::RegistrySlot registry;
  // The open history database; only init_db puts one in.
  db::HistorySlot history;

  // Models run on the CPU only: copied from the settings at start, changed by set_cpu_only.
  std::atomic<bool> cpu_only_flag{false};
  // Fine detection over corner tiles: starts false, never saved.
  std::atomic<bool> fine_detection{false};

  // Whether the page has started the webcam analysis; stopped at start.
  camera::WebcamSlot webcam;
  // The running folder watch, if any.
  ledger::WatchSlot watch;
};

inline constexpr std::string_view kEngineNotLoaded =
    "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.";

// A runner over the loaded engine when its card is an OCR model; null otherwise.
std::shared_ptr<const engine::ModelRunner> loaded_ocr_runner(AppState& state);

// The loaded engine, or kEngineNotLoaded.
Result<std::shared_ptr<const engine::OnnxEngine>> check_engine_loaded(AppState& state);
// A runner over the loaded engine, or kEngineNotLoaded.
Result<std::shared_ptr<const engine::ModelRunner>> check_runner_loaded(AppState& state);

}  // namespace velmora::app
