#pragma once
// How the session builders hand a new runtime session to its Session owner. Internal.
#include <memory>

#include "engine/session.hpp"

struct OrtSession;

namespace velmora::engine::detail {

struct SessionAccess {
  // Takes ownership of `raw` (also on failure) and reads its input and output descriptions.
  static EngineResult<std::unique_ptr<Session>> wrap(OrtSession* raw);
};

}  // namespace velmora::engine::detail
