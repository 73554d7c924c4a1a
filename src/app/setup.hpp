#pragma once
// Start-up: the setup hook that enables the log and registers the feature states, and the cleanup
// of PDF work folders left behind by earlier runs.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "command/feature_states.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::command {
struct AppContext;
}

namespace velmora::app {

inline constexpr std::string_view kAppVersion = VELMORA_VERSION;
// The build label of the start line and of get_system_info: this build runs every model on the CPU.
inline constexpr std::string_view kBuildLabel = "표준판(CPU 전용)";
// "app.log" larger than this is moved to "app.old.log" at start.
inline constexpr std::uintmax_t kLogRotateBytes = 1048576;

// The PDF engine library "libpdfium.so" is a file in the models folder.
bool is_pdf_engine_present(const std::filesystem::path& models_dir);

// Moves "app.log" of `log_folder` over "app.old.log" when it is larger than kLogRotateBytes;
// failures leave it where it is.
void rotate_log(const std::filesystem::path& log_folder);

// Removes what killed runs left: staged uploads in "phone-inbox" untouched for a minute, the pending
// files no writer holds in the data and storage folders, and the job folders of AI-ready runs that
// died in the default output folder.
void remove_leftovers(const std::filesystem::path& app_data, const Result<std::filesystem::path>& storage);

// Once, before the first command: rotates and enables the log, installs the panic hook, writes the
// two start lines, copies the CPU-only setting into the state, registers the feature states and
// removes leftovers.
// Fails only when the application data folder cannot be determined.
Result<void> app_setup(command::AppContext& app);

// Registers the state of every feature that has one, in their start order.
void add_feature_states(command::FeatureStates& states);

// Removes the folders named "velmora-pdf-..." in `temp_folder` last written more than 24 hours
// before `now`. Files, links and anything younger or dated in the future stay; errors are ignored.
void cleanup_stale_pdf_dirs(const std::filesystem::path& temp_folder, timeutil::SystemTime now);

}  // namespace velmora::app
