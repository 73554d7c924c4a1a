#pragma once
// The application behind a host: start_application() sets everything up (log, settings, states,
// the command table) and gives the CommandHost that the window or the test harness feeds.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/host.hpp"
#include "util/events.hpp"
#include "util/result.hpp"

namespace velmora::command {
struct AppContext;
}

namespace velmora::app {

class Dispatcher;

struct StartOptions {
  // Empty: the "models" folder found beside the program or above it.
  std::filesystem::path models_dir;
  // Default: "$XDG_DATA_HOME/com.corlane.velmora.<edition>" (or ~/.local/share/...).
  std::optional<std::filesystem::path> app_data_dir;
  // Default: $HOME. The storage folder defaults to "Velmora" in it.
  std::optional<std::filesystem::path> home_dir;
  // The desktop opener for open_path and open_url, found on PATH.
  std::string opener_program = "xdg-open";
  // Remove stale "velmora-pdf-*" folders of the system temporary folder on a thread of its own.
  bool clean_stale_pdf_dirs = true;
  // Tests: the phone server binds 127.0.0.1 and shows this address instead of the probed one.
  std::optional<std::string> phone_loopback_address;
};

class Application final : public CommandHost {
 public:
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Answers "Command {} not found" at once for a name the table does not hold.
  void invoke(std::string command, std::string body, bool raw_body, ReplyCallback reply) override;

  command::AppContext& context();

 private:
  friend Result<std::unique_ptr<Application>> start_application(const StartOptions&, events::EventSink&);
  struct Parts;
  explicit Application(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Fails when the application data folder cannot be determined.
Result<std::unique_ptr<Application>> start_application(const StartOptions& options,
                                                       events::EventSink& events);

}  // namespace velmora::app
