/*
 * Routes each page request through the permission check and then answers it here, hands it to the
 * dialog host or passes it to the attached application. Events run the other way: emit() turns a
 * payload into one JSON text per listener and gives it to the page channel. listen(), unlisten(),
 * emit() and page_loaded() share the listener list under one mutex, and listen() also collects
 * events that emit() held for lack of a listener. Argument errors become failed replies whose text
 * is a JSON string.
 */
#include "shell/bridge.hpp"

#include <filesystem>

#include "command/edition.hpp"
#include "shell/percent.hpp"
#include "util/json.hpp"

namespace velmora::shell {

namespace {

using json::Json;

app::CommandReply ok_reply(const Json& value) { return {true, json::dump(value)}; }
app::CommandReply error_reply(std::string_view text) { return {false, json::dump(Json(std::string(text)))}; }

// An empty body counts as "{}", so a command whose arguments are all optional can be sent without
// one. Valid JSON that is not an object, such as "[]", is refused with the same message as a
// syntax error.
Result<Json> read_object(std::string_view body, std::string_view command) {
  auto parsed = json::parse_strict(body.empty() ? std::string_view("{}") : body);
  if (!parsed || !parsed->is_object()) return fail("invalid args for command `" + std::string(command) + "`");
  return std::move(*parsed);
}

// A member that is absent or null keeps `fallback`; one of another type is refused.
template <class T>
Result<T> member(const Json& object, const char* key, T fallback, std::string_view command) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`");
  }
}

}  // namespace

Result<DialogOptions> read_dialog_options(std::string_view body, bool save) {
  const std::string_view command = save ? "plugin:dialog|save" : "plugin:dialog|open";
  auto object = read_object(body, command);
  if (!object) return std::move(object).take_error();
  Json opts = Json::object();
  // Absent or null options leave the empty object in place, so every member below takes its
  // fallback.
  if (const auto it = object->find("options"); it != object->end() && !it->is_null()) opts = *it;
  if (!opts.is_object()) return fail("invalid args `options` for command `" + std::string(command) + "`");

  DialogOptions out;
  out.save = save;
  auto multiple = member(opts, "multiple", false, command);
  auto directory = member(opts, "directory", false, command);
  auto title = member(opts, "title", std::string(), command);
  auto default_path = member(opts, "defaultPath", std::string(), command);
  auto filters = member(opts, "filters", Json::array(), command);
  // Two loops are needed because the string and the bool results are different types. Each result
  // must be tested before it is dereferenced further down.
  for (auto* r : {&title, &default_path}) {
    if (!*r) return std::move(*r).take_error();
  }
  for (auto* r : {&multiple, &directory}) {
    if (!*r) return std::move(*r).take_error();
  }
  // The fallback type here is Json itself, which fits a value of another kind too, so the array
  // test has to be made separately.
  if (!filters || !filters->is_array()) return fail("invalid args `filters` for command `" + std::string(command) + "`");
  // A save dialog has a single target, so both flags are forced off for it whatever the page sent.
  // A value of the wrong type has still been refused above.
  out.multiple = !save && *multiple;
  out.directory = !save && *directory;
  out.title = *title;
  out.default_path = *default_path;
  for (const auto& f : *filters) {
    if (!f.is_object()) return fail("invalid args `filters` for command `" + std::string(command) + "`");
    auto name = member(f, "name", std::string(), command);
    auto extensions = member(f, "extensions", std::vector<std::string>(), command);
    if (!name || !extensions) return fail("invalid args `filters` for command `" + std::string(command) + "`");
    out.filters.push_back({*name, *extensions});
  }
  return out;
}

// The shape follows the request, not the number of paths: with `multiple` a single choice "/a"
// gives ["/a"], without it "/a". If several paths come back without `multiple`, the first one is
// the answer.
std::string dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen) {
  if (chosen.empty()) return "null";
  if (options.multiple) return json::dump(Json(chosen));
  return json::dump(Json(chosen.front()));
}

void PageBridge::request(const std::string& command, const RequestSource& source, std::string body,
                         bool raw_body, app::ReplyCallback reply) {
  // The check comes before any use of the body, so a refused command never has its arguments
  // parsed.
  const auto check = check_request(page_permissions(), command, source);
  switch (check.kind) {
    case RequestKind::kRefused:
      reply(error_reply(acl_refusal(command)));
      return;
    case RequestKind::kApplication:
      if (application_ == nullptr) {
        reply(error_reply("application not ready"));
        return;
      }
      // The reply callback moves to the application, which takes over the duty to answer; nothing
      // may call it here afterwards.
      application_->invoke(command, std::move(body), raw_body, std::move(reply));
      return;
    case RequestKind::kModule:
      break;
  }
  if (command == "plugin:event|listen") {
    reply(listen(body));
  } else if (command == "plugin:event|unlisten") {
    reply(unlisten(body));
  } else if (command == "plugin:app|version") {
    reply(ok_reply(Json(std::string(command::built_edition().version))));
  } else if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
    auto options = read_dialog_options(body, command == "plugin:dialog|save");
    if (!options) {
      reply(error_reply(options.error()));
      return;
    }
    // The dialog host now owns the reply and may answer after this function has returned.
    dialogs_.show(std::move(*options), std::move(reply));
  } else {
    // Reached by a command that the tables grant but no branch above handles; it still gets its
    // one reply.
    reply(error_reply(acl_refusal(command)));
  }
}

app::CommandReply PageBridge::listen(std::string_view body) {
  constexpr std::string_view kCommand = "plugin:event|listen";
  auto object = read_object(body, kCommand);
  if (!object) return error_reply(object.error());
  auto event = member(*object, "event", std::string(), kCommand);
  auto handler = member(*object, "handler", std::int64_t{0}, kCommand);
  // A missing event name reads as the empty string, so absent, empty and wrongly typed names all
  // end in this one refusal.
  if (!event || event->empty()) return error_reply("invalid args `event` for command `plugin:event|listen`");
  if (!handler) return error_reply(handler.error());
  std::vector<std::string> late;
  std::uint64_t id = 0;
  {
    // Adding the listener and taking its held events happen under one lock. An emit() on another
    // thread therefore runs either before, and its held event is found here, or after, and it sees
    // the listener; the event is neither lost nor sent twice.
    std::lock_guard lock(mutex_);
    id = next_id_++;
    listeners_.push_back({*event, id, *handler});
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->event != *event) {
        ++it;
        continue;
      }
      late.push_back(delivery(listeners_.back(), it->payload));
      // erase() returns the next element, so the iterator advances only in the other branch.
      // Events of other names stay held in their order.
      it = held_.erase(it);
    }
  }
  // The page keeps its callback by handler number, so these may overtake the reply.
  for (auto& m : late) page_.deliver(std::move(m));
  return ok_reply(Json(id));
}

app::CommandReply PageBridge::unlisten(std::string_view body) {
  constexpr std::string_view kCommand = "plugin:event|unlisten";
  auto object = read_object(body, kCommand);
  if (!object) return error_reply(object.error());
  auto event = member(*object, "event", std::string(), kCommand);
  auto id = member(*object, "eventId", std::uint64_t{0}, kCommand);
  if (!event) return error_reply(event.error());
  if (!id) return error_reply(id.error());
  std::lock_guard lock(mutex_);
  // Name and id must both match. An unknown pair removes nothing and still answers null; a missing
  // eventId reads as 0, which matches no listener because ids start at 1.
  std::erase_if(listeners_, [&](const Listener& l) { return l.event == *event && l.id == *id; });
  return ok_reply(Json(nullptr));
}

std::string PageBridge::delivery(const Listener& l, const Json& payload) {
  Json message = Json::object();
  message["event"] = l.event;
  message["id"] = l.id;
  message["handler"] = l.handler;
  message["payload"] = payload;
  return json::dump(message);
}

void PageBridge::emit(std::string_view event, Json payload) {
  std::vector<std::string> messages;
  {
    // The texts are built under the lock but delivered after it is released, so a slow channel
    // does not block listen() or other emitters.
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event == event) messages.push_back(delivery(l, payload));
    }
    // No messages means that nobody listens to this name. With 32 events held, a 33rd pushes out
    // the oldest, whatever its name.
    if (messages.empty() && event != kDragDropEvent) {
      held_.push_back({std::string(event), std::move(payload)});
      if (held_.size() > kHeldEvents) held_.pop_front();
    }
  }
  for (auto& m : messages) page_.deliver(std::move(m));
}

void PageBridge::page_loaded() {
  std::lock_guard lock(mutex_);
  // The id counter runs on, so an id from the old document is not given to a new listener. Held
  // events also stay, ready for the new document to subscribe.
  listeners_.clear();
}

void PageBridge::drag_event(std::string_view type, const std::vector<std::string>& paths, double x, double y) {
  Json payload = Json::object();
  payload["type"] = std::string(type);
  payload["paths"] = paths;
  payload["position"] = Json{{"x", x}, {"y", y}};
  // Only the host can tell a dropped folder from a file; the page takes folders whole and refuses
  // files that are not what it reads.
  Json folders = Json::array();
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code form does not throw for a path that is missing or unreadable; such a path is
    // just not listed as a folder.
    if (std::filesystem::is_directory(p, ec)) folders.push_back(p);
  }
  payload["folders"] = std::move(folders);
  emit(kDragDropEvent, std::move(payload));
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < uri_list.size()) {
    auto end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string_view line = uri_list.substr(start, end - start);
    // If the last line has no newline, `end` is the text's size and this steps past it, which ends
    // the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    constexpr std::string_view kScheme = "file://";
    if (line.substr(0, kScheme.size()) != kScheme) continue;
    line.remove_prefix(kScheme.size());
    const auto slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const auto host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    line.remove_prefix(slash);

    paths.push_back(percent_decode(line));
  }
  return paths;
}

}  // namespace velmora::shell
