#include "app/setup.hpp"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "command/edition.hpp"
#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "pdf/pdf.hpp"
#include "ready/commands.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPdfDirPrefix = "velmora-pdf-";
constexpr auto kStaleAfter = std::chrono::hours(24);
// A staged upload untouched this long has no writer left: a killed run's.
constexpr auto kLeftoverAfter = std::chrono::seconds(60);
// Deep enough for every folder we write in (e.g. a ready run's "<job>/표"), shallow enough for a
// storage folder the user pointed at a large tree.
constexpr int kLeftoverDepth = 3;

// A fault that ends the process passes through here first: one PANIC entry, then the handling
// that was installed before.
std::terminate_handler& previous_terminate() {
  static std::terminate_handler previous = nullptr;  // set once, under the once_flag below
  return previous;
}

[[noreturn]] void panic_on_terminate() noexcept {
  if (std::current_exception()) {
    threads::log_current_exception("terminate", std::source_location::current());
  } else {
    logging::log_line("PANIC", threads::panic_message("terminate", "알 수 없는 패닉", std::source_location::current()));
  }
  if (auto previous = previous_terminate()) previous();
  std::abort();
}

void install_panic_hook() {
  static std::once_flag once;
  std::call_once(once, [] { previous_terminate() = std::set_terminate(panic_on_terminate); });
}

}  // namespace

void remove_leftovers(const fs::path& app_data, const Result<fs::path>& storage) {
  // Entered through the data folder and never through a link: a link in its place is left alone.
  if (auto data = files::Folder::open(app_data, false)) {
    if (auto inbox = data->below("phone-inbox", false)) files::remove_stale_files(inbox->reach(""), kLeftoverAfter);
  }
  files::remove_dead_pending(app_data, kLeftoverDepth);
  if (!storage) return;
  files::remove_dead_pending(*storage, kLeftoverDepth);
  ready::remove_dead_ready_jobs(storage);
}

bool is_pdf_engine_present(const fs::path& models_dir) {
  std::error_code ec;
  return fs::is_regular_file(pdf::pdfium_library_path(models_dir), ec);
}

void rotate_log(const fs::path& log_folder) {
  const fs::path current = log_folder / "app.log";
  std::error_code ec;
  const auto size = fs::file_size(current, ec);
  if (ec || size <= kLogRotateBytes) return;
  fs::rename(current, log_folder / "app.old.log", ec);  // a failure keeps appending to app.log
}

Result<void> app_setup(command::AppContext& app) {
  const auto& data = app.paths.app_data();
  if (!data) return fail(fmt::format("application data folder: {}", data.error()));
  const fs::path logs = *data / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  rotate_log(logs);
  logging::set_log_path(logs / "app.log");
  install_panic_hook();
  logging::log_line("INFO", logging::format_capped("앱 시작 v{} [{}] ({})", kAppVersion, command::built_edition().id, kBuildLabel));
  logging::log_line("INFO", logging::format_capped("모델 폴더: {} / PDF 엔진: {}",
                               text::to_valid_utf8(app.models_dir.native()),
                               is_pdf_engine_present(app.models_dir) ? "있음" : "없음"));
  add_feature_states(app.features);
  engine::app_state(app).cpu_only_flag.store(command::load_settings(app.paths).cpu_only);
  remove_leftovers(*data, command::storage_root(app.paths));
  return ok();
}

void cleanup_stale_pdf_dirs(const fs::path& temp_folder, timeutil::SystemTime now) {
  std::error_code ec;
  fs::directory_iterator it(temp_folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().native();
    if (name.rfind(kPdfDirPrefix, 0) != 0) continue;
    // The entry itself, never what a link points to.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (now < written || now - written <= kStaleAfter) continue;
    fs::remove_all(entry.path(), ec);  // whatever cannot be removed stays until the next start
  }
}

}  // namespace velmora::app
