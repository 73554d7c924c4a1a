#include "engine/ort_api.hpp"

namespace velmora::engine {

const OrtApi* ort_api() {
  static const OrtApi* const api = OrtGetApiBase()->GetApi(kOrtApiVersion);
  return api;
}

}  // namespace velmora::engine
