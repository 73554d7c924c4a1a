#include "blur/commands.hpp"

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "blur/blur_state.hpp"

namespace velmora::blur {

Result<json::Json> handle_blur_video_stop(app::Call& call) {
  return json::Json(call.app().features.get<BlurState>().video_jobs.stop(call.args().text("id")));
}

}  // namespace velmora::blur
