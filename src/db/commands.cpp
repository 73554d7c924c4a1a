/*
 * Answers two commands on the history database: one obtains the machine secret, opens the file and
 * puts it in the shared slot, the other seals one result and stores it through that slot. The slot
 * is touched only after the key path, the secret and the opening have all succeeded, so a failed
 * opening leaves the earlier database in use. Storing needs an opened database and otherwise
 * returns the lock's error.
 */
#include "db/commands.hpp"

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/fingerprint.hpp"
#include "app/settings.hpp"
#include "db/db.hpp"

namespace velmora::db {

using json::Json;

namespace {
constexpr std::string_view kKeyFolder = "com.corlane.velmora";
constexpr std::string_view kKeyFile = "history.key";
}  // namespace

Result<std::filesystem::path> history_key_path(const app::AppPaths& paths) {
  const auto& data = paths.app_data();
  if (!data) return fail(data.error());
  return data->parent_path() / kKeyFolder / kKeyFile;
}

Result<Json> handle_init_db(app::Call& call) {
  const std::string db_path = call.args().text("dbPath");
  app::AppContext& app = call.app();
  auto key_file = history_key_path(app.paths);
  if (!key_file) return fail("키 유도 실패: " + key_file.error());
  // This must come before the opening, which creates the file: a new database would otherwise
  // already count as existing and, with no key file, be refused.
  auto secret = machine_secret_for(*key_file, db_path);
  if (!secret) return std::move(secret).take_error();
  auto opened = open_history_db(db_path, KeyInputs{app::machine_fingerprint(), std::move(*secret)});
  if (!opened) return std::move(opened).take_error();
  install_history_db(app.state.history, std::move(*opened));
  // Nothing reads last_db back; a failed write is no failure of the opening.
  (void)app::update_readable_settings(app.paths, [&db_path](app::AppSettings& s) {
    if (s.last_db == db_path) return false;
    s.last_db = db_path;
    return true;
  });
  return Json(db_path);
}

Result<Json> handle_save_result_to_db(app::Call& call) {
  const app::Args& args = call.args();
  // Held until the return, so the insert and the reading of its row id happen under one lock.
  auto guard = lock_history(call.app().state.history);
  if (!guard) return std::move(guard).take_error();
  auto id = insert_document(guard->db(), args.text("fileName"), args.text("domainType"), args.text("modelId"),
                            args.flag("isVerified"), args.text("jsonContent"));
  if (!id) return std::move(id).take_error();
  return Json(*id);
}

}  // namespace velmora::db
