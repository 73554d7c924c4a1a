#pragma once
// Building sessions: the process-wide runtime environment "velmora", model and text files of the
// models folder, and sessions created from model bytes in memory (never from a path). Every
// failure is an EngineError of kind ModelLoad.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_output.hpp"
#include "engine/session.hpp"

namespace velmora::engine {

inline constexpr std::string_view kProviderGpu = "DirectML (GPU)";
inline constexpr std::string_view kProviderCpu = "CPU";

// Thrown when the runtime environment cannot be created: nothing can run without it, so it ends
// the work that needed it instead of being an ordinary error.
class EnvironmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns the runtime's own telemetry off for this process: it would keep a device id and an event
// cache in the home folder and send events off the machine. The runtime reads the switch once, when
// it starts; call this first thing in main(), before any thread (the engine calls it too, before
// its first use of the runtime, for programs that do not).
void keep_runtime_offline();

// The model file's whole content. Missing file: "모델 파일이 없습니다: {path}\n→ ...";
// unreadable: "{path} 읽기 실패: {error}".
EngineResult<std::string> read_model_bytes(const std::filesystem::path& path);

// The file's whole text, which must be UTF-8; failure: "{path} 읽기 실패: {error}".
EngineResult<std::string> read_text_file(const std::filesystem::path& path);

// How a session's input shapes vary from run to run. For every input shape it meets, the runtime
// plans one block for all of a run's intermediate tensors (its memory pattern) and keeps that plan,
// and the block's room in its arena, for the life of the session: right for a model that always
// sees one shape; for one fed pictures and lines of every size (the OCR detector and recogniser)
// a cache that grows with every new size, so such a session runs without it. Results are the same
// either way.
enum class InputShapes { Fixed, Varying };

struct BuiltSession {
  std::unique_ptr<Session> session;
  std::string provider;  // kProviderGpu or kProviderCpu
};

// Reads the model and builds its session: on the GPU unless `cpu_only`, falling back to the CPU
// (with an INFO log line naming why) when the GPU provider cannot be used. On the CPU it runs on
// `intra_op_threads` as build_cpu_session does.
EngineResult<BuiltSession> build_session(const std::filesystem::path& model_path, bool cpu_only,
                                         unsigned intra_op_threads, InputShapes shapes = InputShapes::Fixed);

// A CPU session from bytes already read, on a pool of `intra_op_threads` (at least 1) whose
// threads are left on the cores the process may use and do not spin between runs. `path` only
// names the model in error texts.
EngineResult<std::unique_ptr<Session>> build_cpu_session(std::string_view bytes,
                                                         const std::filesystem::path& path,
                                                         unsigned intra_op_threads,
                                                         InputShapes shapes = InputShapes::Fixed);

// The execution providers this build of the runtime offers, e.g. "CPUExecutionProvider".
std::vector<std::string> available_providers();

}  // namespace velmora::engine
