#pragma once
// Move-only owners of the runtime's handles and the status-to-text step every call goes through.
// Internal to src/engine.
#include <memory>
#include <optional>
#include <string>

#include "engine/ort_api.hpp"

namespace velmora::engine::detail {

template <class T, void (*OrtApi::*Release)(T*)>
struct OrtDeleter {
  void operator()(T* p) const noexcept {
    if (p != nullptr) (ort_api()->*Release)(p);
  }
};

template <class T, void (*OrtApi::*Release)(T*)>
using OrtPtr = std::unique_ptr<T, OrtDeleter<T, Release>>;

using StatusPtr = OrtPtr<OrtStatus, &OrtApi::ReleaseStatus>;
using SessionOptionsPtr = OrtPtr<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using SessionPtr = OrtPtr<OrtSession, &OrtApi::ReleaseSession>;
using ValuePtr = OrtPtr<OrtValue, &OrtApi::ReleaseValue>;
using MemoryInfoPtr = OrtPtr<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using TypeInfoPtr = OrtPtr<OrtTypeInfo, &OrtApi::ReleaseTypeInfo>;
using TensorInfoPtr = OrtPtr<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

// Takes ownership of a call's status: nullopt when the call succeeded, else the runtime's text.
inline std::optional<std::string> status_error(OrtStatus* status) {
  if (status == nullptr) return std::nullopt;
  const StatusPtr owned(status);
  const char* message = ort_api()->GetErrorMessage(status);
  return std::string(message != nullptr ? message : "");
}

}  // namespace velmora::engine::detail
