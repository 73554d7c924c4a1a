#pragma once
// What a host (the GTK window or the loopback test harness) sees of the application: it hands
// commands in and delivers events out. Everything behind this seam runs without a window.
#include <functional>
#include <string>
#include <string_view>

namespace velmora::app {

// One answer to one command. `body` is JSON text: the value on success, a JSON string holding the
// Korean error text on failure.
struct CommandReply {
  bool ok = false;
  std::string body;
};

using ReplyCallback = std::function<void(CommandReply)>;

// The application's command entry. invoke() returns at once; `reply` is called exactly once, on
// some thread, when the command has its answer. `body` is the request's bytes: JSON text for every
// command, raw bytes for the commands that take a bytes payload (`raw_body` true).
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual void invoke(std::string command, std::string body, bool raw_body, ReplyCallback reply) = 0;
};

}  // namespace velmora::app
