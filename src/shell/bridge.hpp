#pragma once
// The page bridge shared by both hosts: every request of the page passes the permission check and
// then goes to the shell's own operations (dialogs, event subscriptions, version) or to the
// application; events from the application go to the page's listeners.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.hpp"
#include "util/events.hpp"
#include "util/json.hpp"
#include "shell/permissions.hpp"
#include "util/result.hpp"

namespace velmora::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Options of "plugin:dialog|open" and "plugin:dialog|save".
struct DialogOptions {
  bool save = false;
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

// Reads `{"options": {...}}`; absent or null members keep their defaults.
Result<DialogOptions> read_dialog_options(std::string_view body, bool save);

// The answer of a dialog: null when cancelled, one path, or a list of paths for `multiple`.
std::string dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen);

// The host's file dialogs. show() answers through `reply` exactly once, on any thread.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void show(DialogOptions options, app::ReplyCallback reply) = 0;
};

// The host's channel to the page's event dispatcher. deliver() may be called on any thread.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // `message` is the JSON text of {event, id, handler, payload}.
  virtual void deliver(std::string message) = 0;
};

// The name of the event that carries drops on the window.
inline constexpr std::string_view kDragDropEvent = "velmora://drag-drop";

class PageBridge final : public events::EventSink {
 public:
  PageBridge(DialogHost& dialogs, PageChannel& page) : dialogs_(dialogs), page_(page) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The application behind the bridge; set once, before the page can send commands.
  void attach(app::CommandHost& application) { application_ = &application; }

  // One request of the page. `reply` is called exactly once.
  void request(const std::string& command, const RequestSource& source, std::string body, bool raw_body,
               app::ReplyCallback reply);

  // Delivers an event to every listener of its name. An event nobody listens to yet (the page is
  // still starting) is held, the newest kHeldEvents of them, and handed to the first listener of its
  // name; drags are never held, a late drop must not add files.
  void emit(std::string_view event, json::Json payload) override;

  static constexpr std::size_t kHeldEvents = 32;

  // A new page document was loaded: the listeners of the old one end.
  void page_loaded();

  // A drag over the window: "enter", "over", "leave" or "drop"; `folders` lists the paths that are
  // folders.
  void drag_event(std::string_view type, const std::vector<std::string>& paths, double x, double y);

 private:
  struct Listener {
    std::string event;
    std::uint64_t id;
    std::int64_t handler;
  };
  struct HeldEvent {
    std::string event;
    json::Json payload;
  };

  static std::string delivery(const Listener& l, const json::Json& payload);

  app::CommandReply listen(std::string_view body);
  app::CommandReply unlisten(std::string_view body);

  DialogHost& dialogs_;
  PageChannel& page_;
  app::CommandHost* application_ = nullptr;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::deque<HeldEvent> held_;
  std::uint64_t next_id_ = 1;
};

// The local paths of a text/uri-list: "file:" URIs of this machine, percent-decoded; other lines,
// comments and URIs of other hosts are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace velmora::shell
