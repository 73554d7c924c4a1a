/*
 * Runs the desktop window: a WebKit view in a GTK window whose page, files and commands all travel
 * over the app's own URI scheme. A request is either a POST under the command path, passed to the
 * bridge, or a lookup in the embedded assets. Replies and events may come from other threads, so
 * both are queued onto the GTK thread before they touch WebKit. The signal handlers share one Impl
 * through their data pointer. The window is built in the constructor, and a caller attaches the
 * application before load(), since the loaded page may send commands at once.
 */
#include "main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/log.hpp"
#include "file_dialogs.hpp"
#include "shell/bridge.hpp"
#include "shell/drag_tracker.hpp"
#include "command/edition.hpp"
#include "shell/percent.hpp"

namespace velmora::window {

namespace {

constexpr std::string_view kIpcPath = "/ipc/";
constexpr char kUriListTarget[] = "text/uri-list";
constexpr int kIconSize = 256;

// Called from catch blocks inside callbacks that C code invokes, hence noexcept: an exception must
// not unwind through GTK or WebKit frames.
void log_failure(std::string_view where, const char* what) noexcept {
  logging::log_line("ERROR", logging::format_capped("{}: {}", where, what));
}

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// A page of the app scheme: "velmora://localhost" followed by nothing, "/", "?" or "#".
bool is_own_page(std::string_view uri) {
  if (!starts_with(uri, kOrigin)) return false;
  const auto rest = uri.substr(std::string_view(kOrigin).size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Runs `fn` on the GTK thread, in the order of the calls.
template <class Fn>
void on_gtk_thread(Fn fn) {
  // The task moves to the heap because it outlives this call. GLib's destroy notify frees it once
  // the source is removed, whether the task ran or threw.
  auto owned = std::make_unique<Fn>(std::move(fn));
  // Adding a source is allowed from any thread. The priority is the default one, not the lower
  // idle priority, so tasks do not wait behind redraws, and sources of equal priority run in the
  // order they were added.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        try {
          (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
          log_failure("window task", e.what());
        } catch (...) {
          log_failure("window task", "unknown failure");
        }
        // Removing the source makes each task run a single time; G_SOURCE_CONTINUE would repeat
        // it.
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)).reset(); });
}

// Answers a scheme request from memory. It must run on the GTK thread, and it leaves the caller's
// reference to the request alone.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body) {
  // The bytes keep the body alive until WebKit has read the stream.
  auto owner = std::make_unique<std::string>(std::move(body));
  // Pointer and size are read after the string has reached its final place, because moving a short
  // string can change its data address. They are also read before release(), since the order in
  // which call arguments are evaluated is not fixed.
  const auto* data = owner->data();
  const auto size = owner->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)).reset(); },
      owner.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's fetches to the scheme are subject to CORS, which is enabled for it in build(); this
  // header lets the app's own origin read the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only the local references are dropped: the response holds the stream and the stream holds the
  // bytes, so the body lives on until WebKit is done.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Collects the request body with blocking reads of up to 64 KiB. A request without a body gives an
// empty string, and both end of data and a read error end the loop with what has arrived so far.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buffer[64 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

}  // namespace

// Only the edition's title, folders and icon are set here; label, sizes and the maximized flag
// keep the defaults of WindowConfig. An edition with id "abc" gets the icon key "/brand/abc.svg".
WindowConfig edition_window_config(const std::filesystem::path& app_data) {
  const auto& edition = command::built_edition();
  WindowConfig config;
  config.title = std::string(edition.window_title);
  config.web_data_dir = app_data / "webview";
  config.web_cache_dir = app_data / "webview-cache";
  config.icon_key = "/brand/" + std::string(edition.id) + ".svg";
  return config;
}

// Delivers event messages to the page's dispatcher on the GTK thread.
class PageScript final : public shell::PageChannel {
 public:
  void set_view(WebKitWebView* view) { view_ = view; }
  // May be called from any thread. view_ needs no lock because it is set and read on the GTK
  // thread only, and it is checked when the task runs, not when it is queued: a message still
  // waiting when the window is destroyed is dropped.
  void deliver(std::string message) override {
    on_gtk_thread([this, message = std::move(message)] {
      if (view_ == nullptr) return;
      // `message` is JSON written by the bridge, so it is a plain script expression.
      const std::string script = "window.__velmoraEvent&&window.__velmoraEvent(" + message + ");";
      // The "&&" guard makes the script do nothing while the page has not yet installed its
      // dispatcher, so such an event is lost, not queued. The message {"a":1} becomes
      // window.__velmoraEvent&&window.__velmoraEvent({"a":1});
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  WebKitWebView* view_ = nullptr;
};

// Its address is handed to WebKit and GTK as callback data, so it must stay in one place;
// MainWindow keeps it behind a unique_ptr for that.
struct MainWindow::Impl {
  Impl(WindowConfig c, shell::AssetTable table, platform::Opener& o)
      : config(std::move(c)), assets(table), opener(o), bridge(dialogs, page) {}

  // --- the app scheme -------------------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    try {
      self->handle_request(request);
    } catch (const std::exception& e) {
      log_failure("page request", e.what());
      finish_request(request, 500, "text/plain", "internal error");
    } catch (...) {
      log_failure("page request", "unknown failure");
      finish_request(request, 500, "text/plain", "internal error");
    }
  }

  // Only a POST under the command path is a command. A GET of the same address falls through to
  // the asset lookup like any other path.
  void handle_request(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string prefix = std::string(kOrigin) + std::string(kIpcPath);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (starts_with(uri, prefix) && method != nullptr && std::string_view(method) == "POST") {
      handle_command(request, uri.substr(prefix.size()));
      return;
    }
    auto answer = shell::answer_asset_request(assets, uri, kOrigin);
    // The bridge hears of a new document before its bytes reach WebKit, and so before any script
    // of that document can send a command.
    if (answer.is_document) bridge.page_loaded();
    finish_request(request, answer.status, answer.content_type, std::move(answer.body));
  }

  void handle_command(WebKitURISchemeRequest* request, std::string_view encoded) {
    // The query or fragment is cut off before decoding, so an encoded "%3F" stays part of the
    // name: "storage_info?x=1" gives "storage_info". Without either mark find_first_of returns
    // npos and the whole text is kept. The result is a copy, as the view passed in lasts only for
    // this call.
    const std::string command = shell::percent_decode(encoded.substr(0, encoded.find_first_of("?#")));
    WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
    // The sender is judged by the address its view shows now. A request without a view or address
    // counts as not coming from the app's own page.
    const char* page_uri = sender != nullptr ? webkit_web_view_get_uri(sender) : nullptr;
    shell::RequestSource source{config.label, config.label, page_uri != nullptr && is_own_page(page_uri),
                                page_uri != nullptr ? page_uri : ""};

    const char* type = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      // libsoup returns the type without its parameters, so "application/octet-stream; a=b" still
      // counts as raw.
      type = soup_message_headers_get_content_type(headers, nullptr);
    }
    const bool raw = type != nullptr && std::string_view(type) == "application/octet-stream";

    // The request is finished on the GTK thread whichever thread answers.
    g_object_ref(request);
    // The reply must run exactly once. It gives back the reference taken above, which keeps the
    // request alive while a command works: without a reply the page would wait forever, and a
    // second one would release the request twice.
    bridge.request(command, source, read_body(request), raw, [request](app::CommandReply reply) {
      on_gtk_thread([request, reply = std::move(reply)]() mutable {
        finish_request(request, reply.ok ? 200 : 400, "application/json", std::move(reply.body));
        g_object_unref(request);
      });
    });
  }

  // --- navigation, dialogs of the page --------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    try {
      // Returning FALSE leaves a decision to WebKit's default handling; TRUE means it was settled
      // here. Response policies are left to WebKit.
      if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
          type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
      }
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Only navigation within the view may proceed. A request for a new window is ignored even
      // for an own page, so the program never gets a second view.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      // Links out of the program open in the user's browser or mail program.
      if (starts_with(uri, "https://") || starts_with(uri, "http://") || starts_with(uri, "mailto:")) {
        if (auto opened = self->opener.open(uri); !opened) log_failure("open link", opened.error().c_str());
      }
      return TRUE;
    } catch (const std::exception& e) {
      log_failure("navigation", e.what());
    } catch (...) {
      log_failure("navigation", "unknown failure");
    }
    // A failure ends like a refusal: the view stays on its page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The webcam page needs the camera: its own page gets video and the device list; sound and every
  // other page or kind of permission are refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) noexcept {
    try {
      const char* uri = webkit_web_view_get_uri(view);
      const bool own = uri != nullptr && is_own_page(uri);
      bool allow = false;
      if (own && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A request for camera and microphone together is refused as a whole, because the audio
        // test is true for it too.
        allow = webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_audio_device(media);
      } else if (own && WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        allow = true;
      }
      if (allow) {
        webkit_permission_request_allow(request);
      } else {
        webkit_permission_request_deny(request);
      }
      return TRUE;
    } catch (const std::exception& e) {
      log_failure("permission", e.what());
    } catch (...) {
      log_failure("permission", "unknown failure");
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // alert() and confirm() as native message boxes; confirm answers before the script goes on.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    try {
      const auto kind = webkit_script_dialog_get_dialog_type(dialog);
      // Other kinds, such as prompt(), fall back to WebKit's own dialog.
      if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
      const bool confirm = kind == WEBKIT_SCRIPT_DIALOG_CONFIRM;
      // The message goes through "%s", so a percent sign in the page's text is shown as it is and
      // not read as a format.
      GtkWidget* box = gtk_message_dialog_new(
          GTK_WINDOW(self->window), GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(dialog));
      gtk_window_set_title(GTK_WINDOW(box), self->config.title.c_str());
      // gtk_dialog_run spins a nested main loop, so queued replies and events are still handled
      // while the box is open.
      const gint answer = gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
      // Closing the box without a button gives a response other than OK, which the script sees as
      // false.
      if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
      return TRUE;
    } catch (const std::exception& e) {
      log_failure("script dialog", e.what());
    } catch (...) {
      log_failure("script dialog", "unknown failure");
    }
    return FALSE;
  }

  // --- drag and drop --------------------------------------------------------------------------
  // The web view's own drop handling is switched off; the window takes drops and reports the
  // full paths to the page ("enter" with the paths, "over", "leave", "drop").

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    // The target is registered without default behaviour, so each motion has to be answered here
    // or the source would show that no drop is possible.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    try {
      // The tracker returns true when it needs the paths; they arrive later in on_drag_data.
      if (self->drags.motion(x, y)) {
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
      }
    } catch (const std::exception& e) {
      log_failure("drag", e.what());
    } catch (...) {
      log_failure("drag", "unknown failure");
    }
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    try {
      self->drags.leave();
      // GTK emits drag-leave just before drag-drop as well. Queuing the flush lets on_drag_drop
      // reach the tracker first, so a drop can be told from a real departure.
      on_gtk_thread([self] { self->drags.flush_leave(); });
    } catch (const std::exception& e) {
      log_failure("drag", e.what());
    } catch (...) {
      log_failure("drag", "unknown failure");
    }
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    // The drop is recorded before its data is requested, because on_drag_data asks the tracker
    // whether the data belongs to a drop.
    self->drags.drop(x, y);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    try {
      std::vector<std::string> paths;
      if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        std::string list;
        for (gchar** u = uris; *u != nullptr; ++u) list.append(*u).append("\r\n");
        g_strfreev(uris);
        paths = shell::paths_from_uri_list(list);
      }
      // Only the drop's data finishes the drag; the enter's data is a look ahead.
      if (self->drags.awaiting_drop()) {
        // The FALSE says the source must not delete its files, since this is a copy. Finishing
        // comes before the paths are passed on, so a failure there does not leave the source
        // waiting.
        gtk_drag_finish(context, TRUE, FALSE, time);
      }
      self->drags.data(paths);
    } catch (const std::exception& e) {
      log_failure("drop", e.what());
    } catch (...) {
      log_failure("drop", "unknown failure");
    }
  }

  // --- building -------------------------------------------------------------------------------

  // The edition's logo from the embedded table; without it the window keeps the default icon.
  void set_icon() {
    auto bytes = assets.lookup(config.icon_key);
    if (!bytes) bytes = assets.lookup("/logo.svg");
    if (!bytes) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The signal comes before the image is decoded, so an SVG is drawn directly at 256 by 256
    // instead of being scaled afterwards.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint, gint, gpointer) noexcept {
                       gdk_pixbuf_loader_set_size(l, kIconSize, kIconSize);
                     }),
                     nullptr);
    GError* error = nullptr;
    const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()),
                                                bytes->size(), &error) &&
                        gdk_pixbuf_loader_close(loader, &error);
    if (loaded) {
      // The pixbuf belongs to the loader; the window takes its own reference, so it survives the
      // unref below.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    } else {
      // A loader has to be closed before its last reference goes, also after a failed write. The
      // icon is optional, so the error is freed and building goes on.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
  }

  // Builds context, view and window in the order they depend on each other. It runs once, from the
  // constructor, and loads nothing yet.
  void build() {
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", config.web_data_dir.c_str(), "base-cache-directory", config.web_cache_dir.c_str(),
        nullptr);
    context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // The scheme must be known to the context before the first load. The raw pointer has no
    // destroy notify, so this object has to outlive any request.
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Browsers offer camera access only to secure contexts, and a custom scheme is not one unless
    // registered so.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures",
        FALSE, "javascript-can-open-windows-automatically", FALSE, "enable-html5-local-storage", TRUE,
        "enable-media-stream", TRUE, nullptr);
    // The context can be set only while the view is constructed, hence g_object_new with
    // properties.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    page.set_view(view);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    set_icon();
    dialogs.set_parent(GTK_WINDOW(window));

    // Drops land on a box around the web view, which no longer takes them itself.
    GtkWidget* frame = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), frame);
    gtk_drag_dest_unset(GTK_WIDGET(view));
    const GtkTargetEntry targets[] = {{const_cast<gchar*>(kUriListTarget), 0, 0}};
    // With no default flags GTK neither answers motions nor fetches data nor finishes the drag;
    // the four handlers below do all of it.
    gtk_drag_dest_set(frame, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
    g_signal_connect(frame, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), this);
    g_signal_connect(frame, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), this);
    g_signal_connect(frame, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), this);
    g_signal_connect(frame, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), this);

    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), this);
    // The view dies with the window, so the pointer is cleared for event tasks that are still
    // queued.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) noexcept {
                       static_cast<Impl*>(data)->page.set_view(nullptr);
                     }),
                     this);
  }

  WindowConfig config;
  shell::AssetTable assets;
  // Not owned: the caller keeps the opener alive as long as the window.
  platform::Opener& opener;
  // Members are initialised in the order they are declared here. dialogs and page must stand
  // before bridge, which is constructed from them, and bridge before drags.
  FileDialogs dialogs;
  PageScript page;
  shell::PageBridge bridge;
  shell::DragTracker drags{bridge};
  // The context is an owned reference, released by the destructor. view and window are plain
  // pointers: the event box holds the view, and GTK holds the toplevel window.
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

MainWindow::MainWindow(WindowConfig config, shell::AssetTable assets, platform::Opener& opener)
    : impl_(std::make_unique<Impl>(std::move(config), assets, opener)) {
  impl_->build();
}

// In the program this runs when the application fails to start and main returns; after the event
// loop main leaves through _Exit and skips it.
MainWindow::~MainWindow() {
  impl_->page.set_view(nullptr);
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

// Can be handed out before attach(): main needs the sink to start the application, and only then
// has a host to attach.
events::EventSink& MainWindow::events() { return impl_->bridge; }

void MainWindow::attach(app::CommandHost& application) { impl_->bridge.attach(application); }

// The root address comes back through on_scheme_request, which serves the start page from the
// embedded assets.
void MainWindow::load() {
  gtk_widget_show_all(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
  webkit_web_view_load_uri(impl_->view, (std::string(kOrigin) + "/").c_str());
}

// main connects to this window's "destroy" signal to leave the event loop.
GtkWindow* MainWindow::gtk_window() const { return GTK_WINDOW(impl_->window); }

WebKitWebView* MainWindow::web_view() const { return impl_->view; }

}  // namespace velmora::window
