#include "engine/session_builder.hpp"

#include <algorithm>
#include <climits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "util/log.hpp"
#include "engine/ort_owners.hpp"
#include "engine/session_access.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;
using detail::status_error;

namespace {

constexpr const char* kEnvName = "velmora";
constexpr const char* kGpuProviderName = "DmlExecutionProvider";
// The highest level: every graph optimisation the runtime offers.
constexpr GraphOptimizationLevel kOptimisationLevel = ORT_ENABLE_ALL;

// The one environment of the process, made on first use and kept until the process ends
// (sessions of long-lived feature states may outlive any owner we could give it).
OrtEnv* ort_env() {
  static std::once_flag once;
  static OrtEnv* env = nullptr;
  std::call_once(once, [] {
    const OrtApi* api = ort_api();
    if (api == nullptr) {
      throw EnvironmentError("ONNX Runtime 환경 초기화에 실패했습니다. the installed runtime is too old");
    }
    OrtEnv* made = nullptr;
    if (auto e = status_error(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, kEnvName, &made))) {
      throw EnvironmentError("ONNX Runtime 환경 초기화에 실패했습니다. " + *e);
    }
    env = made;
  });
  return env;
}

EngineResult<detail::SessionOptionsPtr> new_options() {
  OrtSessionOptions* raw = nullptr;
  if (auto e = status_error(ort_api()->CreateSessionOptions(&raw))) return model_load_error(*e);
  detail::SessionOptionsPtr options(raw);
  if (auto e = status_error(ort_api()->SetSessionGraphOptimizationLevel(options.get(),
                                                                        kOptimisationLevel))) {
    return model_load_error(*e);
  }
  return options;
}

// CPU options: a pool of exactly `intra_op_threads` (the calling thread among them). A count given
// also keeps the runtime from pinning the pool to cores of its own choosing, which may lie outside
// the cores this process was given. The pool's threads sleep between runs instead of spinning:
// sessions of several workers run side by side, and a spinning pool takes cores the others need.
// Varying shapes: no memory pattern (InputShapes).
EngineResult<detail::SessionOptionsPtr> cpu_options(unsigned intra_op_threads, InputShapes shapes) {
  auto options = new_options();
  if (!options) return options;
  const OrtApi* api = ort_api();
  if (shapes == InputShapes::Varying) {
    if (auto e = status_error(api->DisableMemPattern(options->get()))) return model_load_error(*e);
  }
  const int threads = static_cast<int>(std::clamp<unsigned>(intra_op_threads, 1u, INT_MAX));
  if (auto e = status_error(api->SetIntraOpNumThreads(options->get(), threads))) return model_load_error(*e);
  if (auto e = status_error(api->SetInterOpNumThreads(options->get(), 1))) return model_load_error(*e);
  for (const char* key : {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"}) {
    if (auto e = status_error(api->AddSessionConfigEntry(options->get(), key, "0"))) return model_load_error(*e);
  }
  return options;
}

EngineResult<std::unique_ptr<Session>> create(std::string_view bytes, const fs::path& path,
                                              const OrtSessionOptions* options) {
  OrtSession* raw = nullptr;
  if (auto e = status_error(ort_api()->CreateSessionFromArray(ort_env(), bytes.data(), bytes.size(),
                                                              options, &raw))) {
    return model_load_error(fmt::format("{}: {}", path.string(), *e));
  }
  auto session = detail::SessionAccess::wrap(raw);
  if (!session) return model_load_error(fmt::format("{}: {}", path.string(), session.error().message));
  return session;
}

// The GPU attempt: the options a DirectML session needs, then the provider itself; the reason
// when any step fails.
EngineResult<std::unique_ptr<Session>> gpu_session() {
  const OrtApi* api = ort_api();
  auto options = new_options();
  if (!options) return std::move(options).error();
  if (auto e = status_error(api->DisableMemPattern(options->get()))) return model_load_error(*e);
  if (auto e = status_error(api->SetSessionExecutionMode(options->get(), ORT_SEQUENTIAL))) {
    return model_load_error(*e);
  }
  const std::vector<std::string> providers = available_providers();
  if (std::find(providers.begin(), providers.end(), kGpuProviderName) == providers.end()) {
    std::string list;
    for (const std::string& p : providers) list += (list.empty() ? "" : ", ") + p;
    return model_load_error(
        fmt::format("{} is not in this build of ONNX Runtime (available: {})", kGpuProviderName, list));
  }
  // A runtime that carries the provider would be asked to append it here; no build for this
  // platform does.
  return model_load_error(fmt::format("{} cannot be registered on this platform", kGpuProviderName));
}

}  // namespace

OrtEnv* detail::process_env() { return ort_env(); }

EngineResult<std::string> read_model_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return model_load_error(fmt::format(
        "모델 파일이 없습니다: {}\n→ scripts/download_models.sh 을 실행하세요.", path.string()));
  }
  auto bytes = files::read_all(path);
  if (!bytes) return model_load_error(fmt::format("{} 읽기 실패: {}", path.string(), bytes.error()));
  return std::move(*bytes);
}

EngineResult<std::string> read_text_file(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) return model_load_error(fmt::format("{} 읽기 실패: {}", path.string(), bytes.error()));
  if (!text::is_valid_utf8(*bytes)) {
    return model_load_error(fmt::format("{} 읽기 실패: stream did not contain valid UTF-8", path.string()));
  }
  return std::move(*bytes);
}

EngineResult<BuiltSession> build_session(const fs::path& model_path, bool cpu_only, unsigned intra_op_threads,
                                         InputShapes shapes) {
  auto bytes = read_model_bytes(model_path);
  if (!bytes) return std::move(bytes).error();
  ort_env();
  if (!cpu_only) {
    auto gpu = gpu_session();
    if (gpu) return BuiltSession{std::move(*gpu), std::string(kProviderGpu)};
    logging::log_line("INFO", logging::format_capped("DirectML 사용 불가 → CPU ({}: {})", model_path.string(),
                                      gpu.error().message));
  }
  auto options = cpu_options(intra_op_threads, shapes);
  if (!options) return std::move(options).error();
  auto session = create(*bytes, model_path, options->get());
  if (!session) return std::move(session).error();
  return BuiltSession{std::move(*session), std::string(kProviderCpu)};
}

EngineResult<std::unique_ptr<Session>> build_cpu_session(std::string_view bytes, const fs::path& path,
                                                         unsigned intra_op_threads, InputShapes shapes) {
  ort_env();
  auto options = cpu_options(intra_op_threads, shapes);
  if (!options) return std::move(options).error();
  return create(bytes, path, options->get());
}

std::vector<std::string> available_providers() {
  const OrtApi* api = ort_api();
  char** names = nullptr;
  int count = 0;
  std::vector<std::string> out;
  if (status_error(api->GetAvailableProviders(&names, &count))) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(names[i]);
  status_error(api->ReleaseAvailableProviders(names, count));
  return out;
}

}  // namespace velmora::engine
