#pragma once
// Handlers of the history-database commands (the command table maps names to them).
#include <filesystem>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
class AppPaths;
}

namespace velmora::db {

Result<json::Json> handle_init_db(app::Call& call);
Result<json::Json> handle_save_result_to_db(app::Call& call);

// The machine secret shared by every edition: "com.corlane.velmora/history.key" beside the
// edition's own data folder, in the XDG data folder.
Result<std::filesystem::path> history_key_path(const app::AppPaths& paths);

}  // namespace velmora::db
