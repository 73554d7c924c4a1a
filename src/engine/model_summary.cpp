/*
 * Opens a model file just long enough to describe its inputs and outputs in a small record, which
 * can be turned into JSON. The steps depend on each other in order: the ONNX Runtime environment,
 * the session options, the file's bytes, the session, and last the names and counts. The first
 * step that fails ends the inspection with a message whose prefix tells the stage.
 */
#include "engine/model_summary.hpp"

#include <system_error>

#include <fmt/format.h>

#include "engine/ort_owners.hpp"
#include "engine/session_access.hpp"
#include "engine/session_builder.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;
using detail::status_error;

namespace {
constexpr std::string_view kFallbackId = "user_model";
}  // namespace

json::Json to_json(const ModelSummary& summary) {
  json::Json j = json::Json::object();
  j["model_id"] = summary.model_id;
  j["input_name"] = summary.input_name;
  j["output_name"] = summary.output_name;
  j["num_inputs"] = summary.num_inputs;
  j["num_outputs"] = summary.num_outputs;
  return j;
}

std::string proposed_model_id(const fs::path& path) {
  const fs::path name = path.filename();
  const std::string stem = name.stem().string();
  // Only the last extension goes: `det.v2.onnx` gives `det.v2`, while `.onnx` stays whole because
  // a leading dot starts no extension. A path ending in a slash has no file name and takes the
  // fallback.
  if (name.empty() || stem.empty() || !text::is_valid_utf8(stem)) return std::string(kFallbackId);
  return stem;
}

Result<ModelSummary> inspect_model_file(const fs::path& path) {
  const OrtApi* api = ort_api();
  OrtEnv* env = nullptr;
  try {
    // The environment reports failure by throwing, unlike the status-returning calls below, so it
    // is turned into an ordinary failed result here.
    env = detail::process_env();
  } catch (const EnvironmentError& e) {
    return fail(fmt::format("세션 빌더 실패: {}", e.what()));
  }
  OrtSessionOptions* raw_options = nullptr;
  if (auto e = status_error(api->CreateSessionOptions(&raw_options))) {
    return fail(fmt::format("세션 빌더 실패: {}", *e));
  }
  // Owned from here on, so that each later return releases the options.
  const detail::SessionOptionsPtr options(raw_options);
  if (auto e = status_error(api->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_BASIC))) {
    return fail(fmt::format("최적화 레벨 설정 실패: {}", *e));
  }
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    return fail(fmt::format("모델 로드 실패: {}", fmt::format("File at `{}` does not exist", path.string())));
  }
  // Read as every reader of outside files reads: a pipe or a device is refused at once instead of
  // holding the command until someone writes to it.
  auto bytes = files::read_all(path);
  if (!bytes) return fail(fmt::format("모델 로드 실패: {}", bytes.error()));
  OrtSession* raw = nullptr;
  if (auto e = status_error(api->CreateSessionFromArray(env, bytes->data(), bytes->size(), options.get(), &raw))) {
    return fail(fmt::format("모델 로드 실패: {}", *e));
  }
  auto session = detail::SessionAccess::wrap(raw);
  if (!session) return fail(fmt::format("모델 로드 실패: {}", session.error().message));

  const auto& inputs = (*session)->inputs();
  const auto& outputs = (*session)->outputs();
  ModelSummary summary;
  summary.model_id = proposed_model_id(path);
  // Only the first input and output are named, while the counts cover them all: two inputs and no
  // outputs give the first input's name, "output", 2 and 0.
  summary.input_name = inputs.empty() ? "input" : inputs.front().name;
  summary.output_name = outputs.empty() ? "output" : outputs.front().name;
  summary.num_inputs = inputs.size();
  summary.num_outputs = outputs.size();
  return summary;
}

}  // namespace velmora::engine
