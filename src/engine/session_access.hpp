#pragma once
// How the session builders hand a new runtime session to its Session owner. Internal.
#include <memory>

#include "engine/session.hpp"

struct OrtEnv;
struct OrtSession;

namespace velmora::engine::detail {

struct SessionAccess {
  // Takes ownership of `raw` (also on failure) and reads its input and output descriptions.
  static EngineResult<std::unique_ptr<Session>> wrap(OrtSession* raw);
};

// The process-wide environment, made on first use; throws EnvironmentError when it cannot be.
OrtEnv* process_env();

}  // namespace velmora::engine::detail
