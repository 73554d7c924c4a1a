#pragma once
// The preferences that steer the AI engine and the ledger: CPU-only execution (saved, and it lets
// go of the loaded model so the next load uses it), fine detection (this run only) and the user's
// own business number (saved).
#include <atomic>
#include <string>
#include <string_view>

#include "command/app_paths.hpp"
#include "engine/engine_state.hpp"
#include "util/result.hpp"

namespace velmora::app {

// set_cpu_only: stores the flag and empties the engine slot at once, then saves the setting; on a
// failed save the flag and the empty slot stay and the writer's error comes back.
Result<void> set_cpu_only(engine::EngineSlot& slot, std::atomic<bool>& cpu_only_flag, const command::AppPaths& paths,
                          bool cpu_only);

// set_detect_fine: for this run only.
void set_detect_fine(std::atomic<bool>& fine_detection, bool on);

// our_biz_no: the stored number, or the empty text.
std::string our_biz_no(const command::AppPaths& paths);

// set_our_biz_no: the ASCII digits of `biz_no`; ten become "NNN-NN-NNNNN", none clears the
// number; any other count is refused. Answers the value stored.
Result<std::string> set_our_biz_no(const command::AppPaths& paths, std::string_view biz_no);

}  // namespace velmora::app
