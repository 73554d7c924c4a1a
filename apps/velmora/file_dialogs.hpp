#pragma once
// The page's file dialogs as GTK native file choosers, answered on the GTK thread.
#include <string>

#include "shell/bridge.hpp"

typedef struct _GtkWindow GtkWindow;

namespace velmora::window {

class FileDialogs final : public shell::DialogHost {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  // Must be called on the GTK thread; `reply` runs there when the user answers.
  void show(shell::DialogOptions options, app::ReplyCallback reply) override;

 private:
  GtkWindow* parent_ = nullptr;
  std::string last_folder_;  // of the last answered dialog, for this run only
};

}  // namespace velmora::window
