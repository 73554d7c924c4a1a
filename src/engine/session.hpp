#pragma once
// One ONNX Runtime session behind a lock of its own, with the names, element types and shapes of
// its inputs and outputs. Inputs are bound by position or by name; f32 and i64 tensors go in and
// come out. A session is never run by two threads at once: callers queue on its lock, and the
// outputs are copied out before the lock is released. Sessions are built by session_builder.hpp.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/model_output.hpp"

struct OrtSession;
struct OrtMemoryInfo;

namespace velmora::engine {

enum class ElementType { Float, Int64, Other };

// An input or output as the model declares it; dynamic dimensions are -1.
struct TensorInfo {
  std::string name;
  ElementType type = ElementType::Other;
  std::vector<std::int64_t> shape;
};

// A tensor we own: a shape and row-major data (last dimension fastest).
struct Tensor {
  std::vector<std::int64_t> shape;
  std::variant<std::vector<float>, std::vector<std::int64_t>> data;

  static Tensor f32(std::vector<std::int64_t> shape, std::vector<float> data);
  static Tensor i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> data);

  ElementType type() const;
  // The data when it has that type, else nullptr.
  const std::vector<float>* floats() const { return std::get_if<std::vector<float>>(&data); }
  const std::vector<std::int64_t>* int64s() const {
    return std::get_if<std::vector<std::int64_t>>(&data);
  }
};

struct NamedTensor {
  std::string name;
  Tensor tensor;
};

// The first output of run_session.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

class Session;

namespace detail {
struct SessionAccess;
}

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::vector<TensorInfo>& inputs() const { return inputs_; }
  const std::vector<TensorInfo>& outputs() const { return outputs_; }
  std::optional<std::size_t> input_index(std::string_view name) const;
  std::optional<std::size_t> output_index(std::string_view name) const;

  // Runs with `inputs` bound to the model's inputs in order. Returns the outputs named in
  // `output_names` in that order, or every output in model order when it is empty.
  // Errors are of kind Inference with the runtime's text.
  EngineResult<std::vector<Tensor>> run(std::vector<Tensor> inputs,
                                        std::span<const std::string> output_names = {});
  // The same with inputs bound by name.
  EngineResult<std::vector<Tensor>> run(std::vector<NamedTensor> inputs,
                                        std::span<const std::string> output_names = {});

 private:
  friend struct detail::SessionAccess;
  Session() = default;

  EngineResult<std::vector<Tensor>> run_bound(const std::vector<std::string>& input_names,
                                              std::vector<Tensor>& inputs,
                                              const std::vector<std::string>& output_names);

  std::mutex mutex_;  // one run at a time, including the copy of its outputs
  OrtSession* session_ = nullptr;
  OrtMemoryInfo* memory_ = nullptr;
  std::vector<TensorInfo> inputs_;
  std::vector<TensorInfo> outputs_;
};

// Runs a session with one f32 tensor bound to its first input and returns its first output as
// f32 (the data is moved into the input tensor). Errors: Inference, with the runtime's text, or
// "출력 텐서가 없습니다" when the run gives no output.
EngineResult<FloatTensor> run_session(Session& session, std::vector<std::int64_t> shape,
                                      std::vector<float> data);

}  // namespace velmora::engine
