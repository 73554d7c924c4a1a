#pragma once
// The main window: a GTK window with one WebKit web view showing the embedded UI from
// velmora://localhost/, the page bridge on /ipc/<command>, events pushed into the page, file
// dialogs, drops with full paths, native alert and confirm, and navigation kept on the app scheme.
#include <filesystem>
#include <memory>
#include <string>

#include "app/host.hpp"
#include "util/events.hpp"
#include "platform/opener.hpp"
#include "shell/assets.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::window {

inline constexpr char kScheme[] = "velmora";
inline constexpr char kOrigin[] = "velmora://localhost";

struct WindowConfig {
  std::string title;
  std::string label = "main";
  int width = 1280;  // inner size when not maximised
  int height = 780;
  int min_width = 1024;
  int min_height = 640;
  bool maximized = true;
  std::filesystem::path web_data_dir;   // the page's local storage and the web view's own data
  std::filesystem::path web_cache_dir;
  std::string icon_key;                 // asset key of the window icon ("/brand/photo.svg")
};

// The built edition's window, its web data kept under the application data folder.
WindowConfig edition_window_config(const std::filesystem::path& app_data);

class MainWindow {
 public:
  MainWindow(WindowConfig config, shell::AssetTable assets, platform::Opener& opener);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Where the application sends its events (any thread).
  events::EventSink& events();
  // The application answering the page's commands; set before load().
  void attach(app::CommandHost& application);
  // Shows the window and loads the embedded page.
  void load();

  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::window
