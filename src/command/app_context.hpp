#pragma once
// What command handlers reach besides their arguments: the folders, the feature states (among them
// the engine's, engine::app_state), the event sink, the desktop opener and the clock.
#include <filesystem>

#include "command/app_paths.hpp"
#include "command/feature_states.hpp"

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
  FeatureStates features;  // filled by app_setup; destroyed with the context, which ends every job
};

}  // namespace velmora::command
