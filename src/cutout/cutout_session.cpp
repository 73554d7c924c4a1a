// The cut-out session slot: the foreground model is loaded once per process, on the first request
// that asks for a cut-out, and a failure is remembered as firmly as a success.
#include <algorithm>

#include <fmt/format.h>

#include "cutout/cutout.hpp"
#include "cutout/messages.hpp"
#include "engine/model_output.hpp"
#include "engine/models_dir.hpp"
#include "engine/session.hpp"
#include "engine/session_builder.hpp"
#include "platform/system_facts.hpp"
#include "util/log.hpp"

namespace velmora::cutout {
namespace {

constexpr const char* kModelFile = "isnet.onnx";
constexpr unsigned kMostThreads = 4;

// The processors this process may use (a cpuset or `taskset` narrows them) when there are 1, 2 or
// 3 of them, else 4.
unsigned cutout_threads() {
  return static_cast<unsigned>(std::clamp<std::size_t>(platform::usable_processor_count(), 1, kMostThreads));
}

engine::EngineResult<std::shared_ptr<engine::Session>> load_session(
    const engine::ModelsDir& models_dir) {
  const std::filesystem::path path = models_dir.file_path(kModelFile);
  auto bytes = engine::read_model_bytes(path);
  if (!bytes) return std::move(bytes).error();
  auto session = engine::build_cpu_session(*bytes, path, cutout_threads());
  if (!session) return std::move(session).error();
  return std::shared_ptr<engine::Session>(std::move(*session));
}

}  // namespace

Result<std::shared_ptr<engine::Session>> ensure_cutout_session(
    bool cutout, CutoutSlot& slot, const engine::ModelsDir& models_dir) {
  if (!cutout) return std::shared_ptr<engine::Session>{};
  const std::lock_guard lock(slot.mutex);
  if (!slot.tried) {
    auto loaded = load_session(models_dir);
    if (loaded) {
      slot.session = std::move(*loaded);
    } else {
      logging::log_line("INFO", fmt::format(fmt::runtime(kModelLoadFailedLog), logging::capped(loaded.error().display())));
    }
    slot.tried = true;
  }
  if (!slot.session) return fail(std::string(kModelNotInstalled));
  return slot.session;
}

}  // namespace velmora::cutout
