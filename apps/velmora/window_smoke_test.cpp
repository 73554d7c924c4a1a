// The window under a virtual display: it opens with the edition's title, loads the page from the
// embedded table, a script in the page calls a command through the bridge and receives the event
// the application sends from another thread, gets a camera's video (never its sound), and a
// screenshot is kept as a test artifact.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "embedded_assets.hpp"
#include "main_window.hpp"
#include "command/edition.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace velmora::window {
namespace {

using json::Json;
// One allowance covers the whole test: the timeout is added once before the first main loop and
// removed only after the snapshot loop has ended.
constexpr guint kDeadlineSeconds = 120;

// Stands in for the application at the host seam: "smoke_ping" answers and then emits one event from
// a thread of its own; every other command (the real page's start-up calls) is refused.
class SmokeApplication final : public app::CommandHost {
 public:
  // Keeps only a reference to the sink, so the window that owns it has to outlive this object; the
  // test declares the window first for that.
  explicit SmokeApplication(events::EventSink& events) : events_(events) {}
  ~SmokeApplication() override {
    // Destroying a std::thread that is still joinable ends the process, and joining here also lets
    // a late emit finish while the sink still exists.
    for (auto& t : threads_) t.join();
  }

  // Records the name before deciding, so refused commands show up in the list as well, and answers
  // through the callback before returning.
  void invoke(std::string command, std::string body, bool raw_body, app::ReplyCallback reply) override {
    commands.push_back(command);
    if (command != "smoke_ping") {
      // The body is a JSON string with its own quotes, because the page reads answers with
      // r.json().
      reply({false, R"("없는 명령")"});
      return;
    }
    // The body is parsed and nested rather than echoed as text: posting {"n":7} as JSON gives
    // {"pong":{"n":7},"raw":false}.
    reply({true, json::dump(Json{{"pong", Json::parse(body)}, {"raw", raw_body}})});
    threads_.emplace_back([this] { events_.emit("smoke-event", json::Json{{"n", 1}, {"text", "사진"}}); });
  }

  std::vector<std::string> commands;

 private:
  events::EventSink& events_;
  std::vector<std::thread> threads_;
};

class NoOpener final : public platform::Opener {
 public:
  // Only notes the target and reports success, so no browser starts and the test can compare
  // exactly what was handed over.
  Result<void> open(std::string_view target) override {
    opened.emplace_back(target);
    return ok();
  }
  std::vector<std::string> opened;
};

// Runs in the page once it has loaded: follows a link out of the program, listens through the bridge,
// calls the command, waits for the event and answers what it saw.
constexpr char kPageScript[] = R"JS(
const link = document.createElement('a');
link.href = 'https://example.com/guide';
document.body.appendChild(link);
link.click();
const post = async (command, body) => {
  const r = await fetch('/ipc/' + encodeURIComponent(command), {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
  return {status: r.status, body: await r.json()};
};
// The page sets its own dispatcher when it first listens; the test's stays in front of it.
let pageDispatcher = window.__velmoraEvent;
const event = new Promise((resolve) => {
  const dispatcher = (m) => { if (m.event === 'smoke-event') resolve(m); else if (pageDispatcher) pageDispatcher(m); };
  Object.defineProperty(window, '__velmoraEvent', {
    configurable: true, get: () => dispatcher, set: (f) => { pageDispatcher = f; }});
});
const listen = await post('plugin:event|listen', {event: 'smoke-event', target: {kind: 'Any'}, handler: 4242});
const reply = await post('smoke_ping', {n: 7});
const refused = await post('plugin:window|set_title', {title: 'x'});
localStorage.setItem('velmora.smoke', 'kept');
const capture = async (constraints) => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    const kinds = stream.getTracks().map((t) => t.kind);
    stream.getTracks().forEach((t) => t.stop());
    return kinds.join(',');
  } catch (e) {
    return e.name;
  }
};
const video = await capture({video: true, audio: false});
const sound = await capture({video: true, audio: true});
return JSON.stringify({
  hasRoot: document.getElementById('root') !== null,
  stored: localStorage.getItem('velmora.smoke'),
  location: window.location.href,
  listen, reply, refused, video, sound,
  event: await event,
});
)JS";

// Carried to the callbacks as their data pointer. It lives on the test's stack, so a callback must
// not run after the test returns. An empty result together with a failure text means the script
// did not complete.
struct SmokeRun {
  GMainLoop* loop = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<std::string> result;
  std::string failure;
  bool timed_out = false;
};

// Ends the first main loop. It is noexcept because an exception must not unwind through the GLib C
// frames that call it.
void on_script_done(GObject* source, GAsyncResult* async_result, gpointer data) noexcept {
  auto* run = static_cast<SmokeRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async_result, &error);
  if (value != nullptr) {
    // The string is newly allocated for the caller, so it is copied into the result and freed, and
    // the value's own reference is dropped after it.
    gchar* text = jsc_value_to_string(value);
    run->result = text;
    g_free(text);
    g_object_unref(value);
  } else {
    // The message is copied before the error that owns it is freed.
    run->failure = error != nullptr ? error->message : "script failed";
    if (error != nullptr) g_error_free(error);
  }
  // Reached on success and failure alike, so a broken script ends the wait at once instead of
  // using up the deadline.
  g_main_loop_quit(run->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) noexcept {
  // The signal also fires for the earlier stages of a load; acting on those would run the script
  // before the document is complete, and more than once.
  if (load_event != WEBKIT_LOAD_FINISHED) return;
  // The text runs as the body of an async function, which is what permits its await and return.
  // The null world name selects the page's own script world, where window.__velmoraEvent is the
  // one the page uses.
  webkit_web_view_call_async_javascript_function(view, kPageScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_script_done, data);
}

void on_snapshot(GObject* source, GAsyncResult* async_result, gpointer data) noexcept {
  auto* run = static_cast<SmokeRun*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async_result, &error);
  if (surface != nullptr) {
    const char* dir = std::getenv("VELMORA_TEST_ARTIFACTS");
    // A variable that is set but empty counts as unset, so the default folder is used then too.
    const std::filesystem::path folder = dir != nullptr && *dir != '\0' ? dir : VELMORA_DEFAULT_ARTIFACTS_DIR;
    std::error_code ec;
    // The error code is not looked at here: if the folder is missing, writing the PNG below fails
    // and records that.
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / "window-smoke.png";
    if (cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) run->failure = "png not written";
    cairo_surface_destroy(surface);
  } else {
    run->failure = error != nullptr ? error->message : "no snapshot";
    if (error != nullptr) g_error_free(error);
  }
  g_main_loop_quit(run->loop);
}

// Marks the run before quitting, since a loop that has ended does not tell why. Removing the
// source makes it fire once.
gboolean on_deadline(gpointer data) noexcept {
  auto* run = static_cast<SmokeRun*>(data);
  run->timed_out = true;
  g_main_loop_quit(run->loop);
  return G_SOURCE_REMOVE;
}

TEST(WindowSmoke, PageLoadsCallsACommandAndReceivesAnEvent) {
  // The checking form returns false without a display, where gtk_init would end the whole test
  // program.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  testing::TempDir data;
  NoOpener opener;
  auto config = edition_window_config(data.path());
  MainWindow window(config, assets::embedded_table(), opener);
  // The display has no camera: WebKit's stand-in devices take its place.
  g_object_set(webkit_web_view_get_settings(window.web_view()), "enable-mock-capture-devices", TRUE, nullptr);
  SmokeApplication application(window.events());
  window.attach(application);

  SmokeRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.view = window.web_view();
  // Connected before load(), so the finished signal cannot be missed.
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(&on_load_changed), &run);
  const guint deadline = g_timeout_add_seconds(kDeadlineSeconds, &on_deadline, &run);
  window.load();
  g_main_loop_run(run.loop);
  // Checked first because a timeout leaves both the result and the failure text empty, and the
  // next assertion would then explain nothing.
  ASSERT_FALSE(run.timed_out) << "the page did not finish within the deadline";
  ASSERT_TRUE(run.result) << run.failure;

  const Json seen = Json::parse(*run.result);
  EXPECT_EQ(seen["hasRoot"], true) << *run.result;
  EXPECT_EQ(seen["location"], "velmora://localhost/") << "the page stays on the app scheme";
  // The whole list is compared, so the link must reach the opener exactly once and nothing else
  // may.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/guide"});
  EXPECT_EQ(seen["stored"], "kept");
  EXPECT_EQ(seen["video"], "video") << "the page gets the camera's picture";
  // Mock devices are switched on, so this is a permission refusal; a missing device would give
  // another error name.
  EXPECT_EQ(seen["sound"], "NotAllowedError") << "a request that includes the microphone is refused";
  EXPECT_EQ(seen["listen"]["status"], 200);
  EXPECT_EQ(seen["reply"]["status"], 200);
  EXPECT_EQ(json::dump(seen["reply"]["body"]), R"({"pong":{"n":7},"raw":false})");
  EXPECT_EQ(seen["refused"]["status"], 400);
  // This differs from the text SmokeApplication refuses with, so the answer was given without its
  // refusal reaching the page.
  EXPECT_EQ(seen["refused"]["body"], "Command plugin:window|set_title not allowed by ACL");
  // The id must be whatever listen answered: had it returned 5, the event would have to carry
  // "id":5 next to the handler 4242 the script passed.
  EXPECT_EQ(json::dump(seen["event"]), R"({"event":"smoke-event","id":)" + json::dump(seen["listen"]["body"]) +
                                            R"(,"handler":4242,"payload":{"n":1,"text":"사진"}})");
  EXPECT_EQ(std::string(gtk_window_get_title(window.gtk_window())), command::built_edition().window_title);
  const auto table = assets::embedded_table();
  // An edition whose table holds neither picture skips the icon check.
  if (table.lookup(config.icon_key) || table.lookup("/logo.svg")) {
    GdkPixbuf* icon = gtk_window_get_icon(window.gtk_window());
    ASSERT_NE(icon, nullptr) << "the edition logo is the window icon";
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  }
  // The real page may send start-up commands of its own, so the list is searched and not compared
  // as a whole.
  EXPECT_NE(std::find(application.commands.begin(), application.commands.end(), "smoke_ping"),
            application.commands.end());

  // The loop has quit but can be run again, so the same run and the still pending deadline serve
  // the snapshot.
  webkit_web_view_get_snapshot(window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, &on_snapshot, &run);
  g_main_loop_run(run.loop);
  EXPECT_FALSE(run.timed_out) << "no snapshot within the deadline";
  EXPECT_TRUE(run.failure.empty()) << run.failure;
  EXPECT_TRUE(std::filesystem::exists(data.path() / "webview")) << "web data kept under the app data folder";

  // The timeout holds a pointer to run, so it is removed before run goes out of scope.
  g_source_remove(deadline);
  g_main_loop_unref(run.loop);
  gtk_widget_destroy(GTK_WIDGET(window.gtk_window()));
}

}  // namespace
}  // namespace velmora::window
