/*
 * Runs models through the ONNX Runtime C API and keeps its raw handles behind owning types.
 * Wrapping a new runtime session records the name, type and shape of its inputs and outputs, and
 * those lists later turn positions into names and check the names callers pass. Both ways of
 * binding inputs end in run_bound, which lends the input buffers to the runtime without copying,
 * runs under the session's lock and copies the results into tensors of our own. Failures of the
 * runtime travel back as inference errors instead of exceptions.
 */
#include "engine/session.hpp"

#include <fmt/format.h>

#include "engine/ort_owners.hpp"
#include "engine/session_access.hpp"

namespace velmora::engine {

using detail::status_error;

namespace {

// A type outside these two is recorded as Other, so a model that declares one can still be
// wrapped.
ElementType element_type(ONNXTensorElementDataType t) {
  switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return ElementType::Float;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return ElementType::Int64;
    default: return ElementType::Other;
  }
}

// The runtime's value for a tensor we hand in; the tensor's data stays ours and must outlive it.
EngineResult<detail::ValuePtr> make_value(const OrtMemoryInfo* memory, Tensor& tensor) {
  const OrtApi* api = ort_api();
  void* data = nullptr;
  std::size_t bytes = 0;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  if (auto* f = std::get_if<std::vector<float>>(&tensor.data)) {
    data = f->data();
    bytes = f->size() * sizeof(float);
  } else {
    // The variant holds two types, so whatever is not float is int64 here.
    auto& i = std::get<std::vector<std::int64_t>>(tensor.data);
    data = i.data();
    bytes = i.size() * sizeof(std::int64_t);
    type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
  }
  OrtValue* value = nullptr;
  // The length is in bytes, not elements: six floats pass 24, six int64 values pass 48.
  if (auto e = status_error(api->CreateTensorWithDataAsOrtValue(
          memory, data, bytes, tensor.shape.data(), tensor.shape.size(), type, &value))) {
    return inference_error(*e);
  }
  return detail::ValuePtr(value);
}

// Copies one output out of the runtime.
EngineResult<Tensor> read_value(OrtValue* value) {
  const OrtApi* api = ort_api();
  int is_tensor = 0;
  if (auto e = status_error(api->IsTensor(value, &is_tensor))) return inference_error(*e);
  if (is_tensor == 0) return inference_error("output is not a tensor");
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (auto e = status_error(api->GetTensorTypeAndShape(value, &raw_info))) return inference_error(*e);
  // Owned from here on, so the early returns below release it too.
  const detail::TensorInfoPtr info(raw_info);
  ONNXTensorElementDataType type{};
  std::size_t rank = 0;
  std::size_t count = 0;
  if (auto e = status_error(api->GetTensorElementType(info.get(), &type))) return inference_error(*e);
  if (auto e = status_error(api->GetDimensionsCount(info.get(), &rank))) return inference_error(*e);
  // The rank has to be known first, because GetDimensions fills a buffer the caller has sized. A
  // scalar has rank 0, which leaves the shape empty while its element count is 1.
  std::vector<std::int64_t> shape(rank);
  if (auto e = status_error(api->GetDimensions(info.get(), shape.data(), rank))) {
    return inference_error(*e);
  }
  if (auto e = status_error(api->GetTensorShapeElementCount(info.get(), &count))) {
    return inference_error(*e);
  }
  void* data = nullptr;
  // An empty tensor, for example of shape {0, 4}, has count 0: the pointer stays null and the
  // copies below make an empty vector from it.
  if (count > 0) {
    if (auto e = status_error(api->GetTensorMutableData(value, &data))) return inference_error(*e);
  }
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
      const auto* p = static_cast<const float*>(data);
      return Tensor::f32(std::move(shape), std::vector<float>(p, p + count));
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: {
      const auto* p = static_cast<const std::int64_t*>(data);
      return Tensor::i64(std::move(shape), std::vector<std::int64_t>(p, p + count));
    }
    // An unsupported output type shows up only here, after the model has run, and only if that
    // output was requested.
    default:
      return inference_error(fmt::format(
          "output tensor element type {} is not supported (float or int64 expected)",
          static_cast<int>(type)));
  }
}

}  // namespace

// Shape and data are moved in as given; the caller keeps them in step, so shape {2, 3} goes with
// six values.
Tensor Tensor::f32(std::vector<std::int64_t> shape, std::vector<float> data) {
  return Tensor{std::move(shape), std::move(data)};
}

Tensor Tensor::i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> data) {
  return Tensor{std::move(shape), std::move(data)};
}

// Never Other, since a tensor of ours holds either floats or int64s.
ElementType Tensor::type() const { return floats() != nullptr ? ElementType::Float : ElementType::Int64; }

// Either handle can still be null when wrap gave up halfway, hence the checks.
Session::~Session() {
  const OrtApi* api = ort_api();
  if (memory_ != nullptr) api->ReleaseMemoryInfo(memory_);
  if (session_ != nullptr) api->ReleaseSession(session_);
}

// The position in the model's own order, found by a linear search for the exact name; nullopt when
// there is none.
std::optional<std::size_t> Session::input_index(std::string_view name) const {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].name == name) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Session::output_index(std::string_view name) const {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i].name == name) return i;
  }
  return std::nullopt;
}

EngineResult<std::vector<Tensor>> Session::run(std::vector<Tensor> inputs,
                                               std::span<const std::string> output_names) {
  // More tensors than inputs would read past inputs_ in the loop below. Fewer are let through and
  // bind to the leading inputs; whether the rest may be left out is up to the runtime.
  if (inputs.size() > inputs_.size()) {
    return inference_error(fmt::format("the model takes {} inputs, {} were given", inputs_.size(),
                                       inputs.size()));
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < inputs.size(); ++i) names.push_back(inputs_[i].name);
  std::vector<std::string> outs(output_names.begin(), output_names.end());
  if (outs.empty()) {
    for (const TensorInfo& o : outputs_) outs.push_back(o.name);
  }
  return run_bound(names, inputs, outs);
}

EngineResult<std::vector<Tensor>> Session::run(std::vector<NamedTensor> inputs,
                                               std::span<const std::string> output_names) {
  std::vector<std::string> names;
  std::vector<Tensor> tensors;
  for (NamedTensor& n : inputs) {
    // Looked up before the name is moved away, so the error can still quote it.
    if (!input_index(n.name)) return inference_error(fmt::format("the model has no input \"{}\"", n.name));
    names.push_back(std::move(n.name));
    tensors.push_back(std::move(n.tensor));
  }
  std::vector<std::string> outs(output_names.begin(), output_names.end());
  if (outs.empty()) {
    for (const TensorInfo& o : outputs_) outs.push_back(o.name);
  }
  return run_bound(names, tensors, outs);
}

// The two input vectors run in parallel: input_names[i] belongs to inputs[i]. The runtime values
// point straight into the buffers of inputs, which therefore must not be resized or freed until
// Run has returned.
EngineResult<std::vector<Tensor>> Session::run_bound(const std::vector<std::string>& input_names,
                                                     std::vector<Tensor>& inputs,
                                                     const std::vector<std::string>& output_names) {
  // Checked before any runtime value is made, so a wrong name fails early and is named in the
  // error.
  for (const std::string& name : output_names) {
    if (!output_index(name)) return inference_error(fmt::format("the model has no output \"{}\"", name));
  }
  // values owns the runtime values while value_ptrs is the plain array the C API wants. When
  // values grows, only the owners move, so the raw pointers already collected stay valid.
  std::vector<detail::ValuePtr> values;
  std::vector<const OrtValue*> value_ptrs;
  std::vector<const char*> in_names;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto v = make_value(memory_, inputs[i]);
    if (!v) return std::move(v).error();
    value_ptrs.push_back(v->get());
    values.push_back(std::move(*v));
    in_names.push_back(input_names[i].c_str());
  }
  std::vector<const char*> out_names;
  for (const std::string& name : output_names) out_names.push_back(name.c_str());

  // Names and input values are prepared before this point, so waiting callers are held up only by
  // the run and the output copies. The lock is kept until the function returns.
  const std::lock_guard lock(mutex_);
  // A null entry asks the runtime to allocate that output itself.
  std::vector<OrtValue*> raw(out_names.size(), nullptr);
  auto error = status_error(ort_api()->Run(session_, nullptr, in_names.data(), value_ptrs.data(),
                                           value_ptrs.size(), out_names.data(), out_names.size(),
                                           raw.data()));
  // Ownership is taken before the error is looked at, so outputs that were filled in are released
  // on every path out.
  std::vector<detail::ValuePtr> owned;
  for (OrtValue* r : raw) owned.emplace_back(r);
  if (error) return inference_error(*error);
  std::vector<Tensor> outputs;
  for (auto& o : owned) {
    if (o == nullptr) return inference_error("출력 텐서가 없습니다");
    auto t = read_value(o.get());
    if (!t) return std::move(t).error();
    outputs.push_back(std::move(*t));
  }
  return outputs;
}

EngineResult<FloatTensor> run_session(Session& session, std::vector<std::int64_t> shape,
                                      std::vector<float> data) {
  // These two checks come first because front() below needs a non-empty list, and a tensor must
  // have an input to bind to.
  if (session.inputs().empty()) return inference_error("the model has no input");
  if (session.outputs().empty()) return inference_error("출력 텐서가 없습니다");
  std::vector<Tensor> inputs;
  inputs.push_back(Tensor::f32(std::move(shape), std::move(data)));
  // The span passed to run points at this local string, so it has to live through the call. Asking
  // for one name also spares copying the model's other outputs.
  const std::string first = session.outputs().front().name;
  auto outputs = session.run(std::move(inputs), std::span<const std::string>(&first, 1));
  if (!outputs) return std::move(outputs).error();
  if (outputs->empty()) return inference_error("출력 텐서가 없습니다");
  Tensor& out = outputs->front();
  auto* f = std::get_if<std::vector<float>>(&out.data);
  if (f == nullptr) return inference_error("Tensor type mismatch: the first output is int64, not float");
  return FloatTensor{std::move(out.shape), std::move(*f)};
}

namespace detail {

EngineResult<std::unique_ptr<Session>> SessionAccess::wrap(OrtSession* raw) {
  const OrtApi* api = ort_api();
  // The constructor is private and open to this struct as a friend; std::make_unique could not
  // call it.
  std::unique_ptr<Session> session(new Session());
  // Stored before the first call that can fail: from here each early return destroys the Session,
  // which releases the handle.
  session->session_ = raw;
  if (auto e = status_error(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault,
                                                     &session->memory_))) {
    return inference_error(*e);
  }
  OrtAllocator* allocator = nullptr;
  if (auto e = status_error(api->GetAllocatorWithDefaultOptions(&allocator))) {
    return inference_error(*e);
  }
  // Fills one list, inputs or outputs as the flag says, and returns nullopt on success or the
  // runtime's error text.
  const auto describe = [&](bool input, std::vector<TensorInfo>& out) -> std::optional<std::string> {
    std::size_t count = 0;
    auto e = status_error(input ? api->SessionGetInputCount(raw, &count)
                                : api->SessionGetOutputCount(raw, &count));
    if (e) return e;
    for (std::size_t i = 0; i < count; ++i) {
      TensorInfo info;
      char* name = nullptr;
      e = status_error(input ? api->SessionGetInputName(raw, i, allocator, &name)
                             : api->SessionGetOutputName(raw, i, allocator, &name));
      if (e) return e;
      // The runtime allocated this name, so it is copied and then given back to the same
      // allocator.
      info.name = name;
      status_error(api->AllocatorFree(allocator, name));
      OrtTypeInfo* raw_type = nullptr;
      e = status_error(input ? api->SessionGetInputTypeInfo(raw, i, &raw_type)
                             : api->SessionGetOutputTypeInfo(raw, i, &raw_type));
      if (e) return e;
      const TypeInfoPtr type_info(raw_type);
      ONNXType kind = ONNX_TYPE_UNKNOWN;
      if ((e = status_error(api->GetOnnxTypeFromTypeInfo(type_info.get(), &kind)))) return e;
      // A sequence or map keeps type Other and an empty shape, but is still added, so positions in
      // the list match the model's.
      if (kind == ONNX_TYPE_TENSOR) {
        // A view into type_info, not an owner: it is not released separately and is valid only
        // while type_info lives.
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        if ((e = status_error(api->CastTypeInfoToTensorInfo(type_info.get(), &tensor)))) return e;
        ONNXTensorElementDataType type{};
        std::size_t rank = 0;
        if ((e = status_error(api->GetTensorElementType(tensor, &type)))) return e;
        if ((e = status_error(api->GetDimensionsCount(tensor, &rank)))) return e;
        info.shape.resize(rank);
        if ((e = status_error(api->GetDimensions(tensor, info.shape.data(), rank)))) return e;
        info.type = element_type(type);
      }
      out.push_back(std::move(info));
    }
    return std::nullopt;
  };
  if (auto e = describe(true, session->inputs_)) return inference_error(*e);
  if (auto e = describe(false, session->outputs_)) return inference_error(*e);
  return session;
}

}  // namespace detail

}  // namespace velmora::engine
