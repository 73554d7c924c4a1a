/*
 * Builds the running application and passes commands into it. start_application settles the
 * folders, then makes the context, sets up the features, reads the model registry and creates the
 * dispatcher last, so no command can run against a half-built state. If the setup or the
 * dispatcher fails, its error is returned and the parts made so far are destroyed. From then on
 * invoke hands commands to the dispatcher, and destruction begins with the dispatcher too.
 */
#include "app/app.hpp"

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "phone/phone_state.hpp"
#include "platform/opener.hpp"
#include "util/threads.hpp"
#include "util/time.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

// Member order matters, as members are destroyed in reverse. The context is built with the opener
// and the clock of this same object, so both are declared before it. Parts lives on the heap,
// which keeps their addresses fixed while the owning pointer moves.
struct Application::Parts {
  platform::SpawnOpener opener;
  timeutil::SystemClock clock;
  std::unique_ptr<command::AppContext> context;
  std::unique_ptr<Dispatcher> dispatcher;  // after the context: its commands finish first
  std::thread cleanup;                      // the start-up sweep of old PDF work folders

  ~Parts() {
    // Destroying a joinable std::thread ends the process, so this wait is needed, also when
    // start_application returns early with an error.
    if (cleanup.joinable()) cleanup.join();
  }
};

Application::Application(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Application::~Application() {
  // Let queued commands finish while the context they use still exists.
  parts_->dispatcher.reset();
}

command::AppContext& Application::context() { return *parts_->context; }

void Application::invoke(std::string command, std::string body, bool raw_body,
                         ReplyCallback reply) {
  // The dispatcher takes the reply only for a command it knows.
  auto shared = std::make_shared<ReplyCallback>(std::move(reply));
  // Copied because command is moved away in the next call, yet the error text still needs it.
  const std::string name = command;
  if (!parts_->dispatcher->invoke_dispatch(std::move(command), std::move(body), raw_body,
                                           [shared](CommandReply r) { (*shared)(std::move(r)); })) {
    (*shared)(encode_answer(fail(fmt::format("Command {} not found", name))));
  }
}

Result<std::unique_ptr<Application>> start_application(const StartOptions& options,
                                                       events::EventSink& events) {
  const command::AppPaths env = command::AppPaths::from_environment();
  command::AppPaths paths(options.app_data_dir ? Result<fs::path>(*options.app_data_dir) : env.app_data(),
                 options.home_dir ? Result<fs::path>(*options.home_dir) : env.home());

  auto parts = std::make_unique<Application::Parts>(platform::SpawnOpener(options.opener_program));
  if (options.clean_stale_pdf_dirs) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) {
      parts->cleanup = threads::start_thread("cleanup_stale_pdf_dirs", [temp] {
        cleanup_stale_pdf_dirs(temp, std::chrono::system_clock::now());
      });
    }
  }
  const fs::path models_dir =
      options.models_dir.empty() ? engine::resolve_models_dir() : options.models_dir;
  parts->context.reset(new command::AppContext{std::move(paths), models_dir, events, parts->opener,
                                               parts->clock, {}});
  if (auto set_up = app_setup(*parts->context); !set_up) return std::move(set_up).take_error();
  // The registry is read before the first command, as the page asks for the list at once.
  engine::RegistrySlot& registry = engine::app_state(*parts->context).registry;
  registry.models_dir = engine::ModelsDir::fixed(models_dir);
  registry.registry = engine::scan_model_registry(registry.models_dir);
  // Comes after app_setup, which fills the features, and before the dispatcher, so phone_start
  // cannot see the unchanged network settings.
  if (options.phone_loopback_address) {
    phone::PhoneNetwork& network = parts->context->features.get<phone::PhoneInbox>().network;
    network.bind_host = "127.0.0.1";
    network.local_address = [shown = *options.phone_loopback_address]() -> Result<std::string> { return shown; };
  }
  auto dispatcher = Dispatcher::create(command_table(), *parts->context);
  if (!dispatcher) return std::move(dispatcher).take_error();
  parts->dispatcher = std::move(*dispatcher);
  // The constructor is private and make_unique is no friend of the class, hence the plain new.
  return std::unique_ptr<Application>(new Application(std::move(parts)));
}

}  // namespace velmora::app
