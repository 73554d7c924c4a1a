#include "engine/ort_api.hpp"

#include <cstdlib>
#include <string_view>

#include "engine/session_builder.hpp"

namespace velmora::engine {

namespace {

// The runtime's switch that keeps its telemetry uploader, events and device id from ever starting.
constexpr const char* kTelemetryOff = "ORT_DISABLE_TELEMETRY";

}  // namespace

void keep_runtime_offline() {
  const char* set = std::getenv(kTelemetryOff);
  if (set != nullptr && std::string_view(set) == "1") return;
  ::setenv(kTelemetryOff, "1", 1);
}

const OrtApi* ort_api() {
  static const OrtApi* const api = [] {
    keep_runtime_offline();
    return OrtGetApiBase()->GetApi(kOrtApiVersion);
  }();
  return api;
}

}  // namespace velmora::engine
