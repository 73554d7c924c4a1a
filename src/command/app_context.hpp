#pragma once
// What command handlers reach besides their arguments: the folders, the application state, the
// feature states, the event sink and the desktop opener.
#include <filesystem>

#include "command/app_paths.hpp"
#include "command/feature_states.hpp"

namespace velmora::engine {
struct AppState;
}
namespace velmora::platform {
class Opener;
}
namespace velmora::timeutil {
class Clock;
}

namespace velmora::events {
class EventSink;
}

namespace velmora::command {

struct AppContext {
  AppPaths paths;
  std::filesystem::path models_dir;
  events::EventSink& events;
  platform::Opener& opener;
  const timeutil::Clock& clock;
  engine::AppState& state;  // the loaded model and the run flags (engine/engine_state.hpp)
  FeatureStates features;  // filled by app_setup; destroyed with the context, which ends every job
};

}  // namespace velmora::command
