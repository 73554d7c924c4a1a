#pragma once
// What command handlers reach besides their arguments: the folders, the application state, the
// feature states, the event sink and the desktop opener.
#include <filesystem>

#include "app/app_paths.hpp"
#include "app/app_state.hpp"
#include "app/feature_states.hpp"

namespace velmora::platform {
class Opener;
}
namespace velmora::timeutil {
class Clock;
}

namespace velmora::events {
class EventSink;
}

namespace velmora::app {

struct AppContext {
  AppPaths paths;
  std::filesystem::path models_dir;
  events::EventSink& events;
  platform::Opener& opener;
  const timeutil::Clock& clock;
  AppState state;
  FeatureStates features;  // filled by app_setup; destroyed first, which ends every job
};

}  // namespace velmora::app
