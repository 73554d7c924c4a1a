// velmora-harness: the application and the embedded UI over HTTP on 127.0.0.1, for end-to-end
// tests. Prints one line "VELMORA_HARNESS_URL=<url with token>" and serves until SIGINT or SIGTERM.
//   velmora-harness [--port N] [--data-dir DIR] [--home DIR] [--models DIR] [--opener PROGRAM]
//                   [--phone-address ADDR]   (the address the phone link shows; it binds 127.0.0.1)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "embedded_assets.hpp"
#include "engine/models_dir.hpp"
#include "engine/session_builder.hpp"
#include "shell/harness_server.hpp"

namespace {

constexpr auto kStopGrace = std::chrono::seconds(2);

int usage() {
  std::fprintf(stderr,
               "usage: velmora-harness [--port N] [--data-dir DIR] [--home DIR] [--models DIR] [--opener PROGRAM] "
               "[--phone-address ADDR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  engine::keep_runtime_offline();
  int port = 0;
  app::StartOptions options;
  options.models_dir = engine::resolve_models_dir();
  options.clean_stale_pdf_dirs = false;
  options.phone_loopback_address = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      const long parsed = std::strtol(value, &end, 10);
      if (end == value || *end != '\0' || parsed < 0 || parsed > 65535) return usage();
      port = static_cast<int>(parsed);
    } else if (arg == "--data-dir") {
      options.app_data_dir = std::filesystem::absolute(value);
    } else if (arg == "--home") {
      options.home_dir = std::filesystem::absolute(value);
    } else if (arg == "--models") {
      options.models_dir = std::filesystem::absolute(value);
    } else if (arg == "--opener") {
      options.opener_program = value;
    } else if (arg == "--phone-address") {
      options.phone_loopback_address = value;
    } else {
      return usage();
    }
  }

  // Signals are taken by sigwait below, so every thread started from here on blocks them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  shell::HarnessServer server(assets::embedded_table(), shell::new_harness_token());
  auto application = app::start_application(options, server.events());
  if (!application) {
    std::fprintf(stderr, "velmora-harness: %s\n", application.error().c_str());
    return 1;
  }
  server.attach(**application);
  auto bound = server.start(port);
  if (!bound) {
    std::fprintf(stderr, "velmora-harness: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("VELMORA_HARNESS_URL=%s\n", server.url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  // A command that does not return (a file that never answers, a stuck device) must not keep the
  // program alive: stopping the server waits for its requests, so the end is bounded.
  std::thread([] {
    std::this_thread::sleep_for(kStopGrace);
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
  server.stop();
  // Workers of the application end with the process, as in the window.
  std::fflush(nullptr);
  std::_Exit(0);
}
