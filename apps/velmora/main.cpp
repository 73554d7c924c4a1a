// velmora: the desktop window of the built edition over the application.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"
#include "command/app_paths.hpp"
#include "command/edition.hpp"
#include "embedded_assets.hpp"
#include "engine/models_dir.hpp"
#include "engine/session_builder.hpp"
#include "main_window.hpp"
#include "platform/opener.hpp"

namespace {

// Building the window or the application failed before the event loop.
constexpr int kContextFailed = 101;

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  engine::keep_runtime_offline();
  const auto& edition = command::built_edition();
  // The identifier names the window's class, so the desktop entry finds the running window.
  g_set_prgname(std::string(edition.identifier).c_str());
  g_set_application_name(std::string(edition.product_name).c_str());
  gtk_init(&argc, &argv);

  const auto paths = command::AppPaths::from_environment();
  if (!paths.app_data()) {
    std::fprintf(stderr, "velmora: %s\n", paths.app_data().error().c_str());
    return kContextFailed;
  }
  platform::SpawnOpener opener;
  window::MainWindow window(window::edition_window_config(*paths.app_data()), assets::embedded_table(), opener);

  app::StartOptions options;
  options.models_dir = engine::resolve_models_dir();
  auto application = app::start_application(options, window.events());
  if (!application) {
    std::fprintf(stderr, "velmora: %s\n", application.error().c_str());
    return kContextFailed;
  }
  window.attach(**application);

  g_signal_connect(window.gtk_window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  window.load();
  gtk_main();
  // Closing the window ends the program: nothing is saved at exit and running workers end with
  // the process, so no destructor waits for them.
  std::fflush(nullptr);
  std::_Exit(0);
}
