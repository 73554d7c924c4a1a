#include "file_dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "util/log.hpp"

namespace velmora::window {

namespace {

// "*.[jJ][pP][gG]": extensions match in either case, as the page's filters expect.
std::string pattern_for(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

struct PendingDialog {
  GtkFileChooserNative* chooser;
  shell::DialogOptions options;
  app::ReplyCallback reply;
  std::string* last_folder;
};

// The folder the next dialog opens in: where the chosen files lie, or above the chosen folder so
// that it is in sight again.
std::string folder_to_remember(const std::string& chosen) {
  gchar* dir = g_path_get_dirname(chosen.c_str());
  std::string folder(dir);
  g_free(dir);
  return folder;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  const std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  try {
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* f = files; f != nullptr; f = f->next) {
        chosen.emplace_back(static_cast<char*>(f->data));
      }
      g_slist_free_full(files, g_free);
    }
    if (!chosen.empty()) *pending->last_folder = folder_to_remember(chosen.front());
    pending->reply({true, shell::dialog_answer(pending->options, chosen)});
  } catch (const std::exception& e) {
    logging::log_line("ERROR", logging::format_capped("file dialog: {}", e.what()));
  } catch (...) {
    logging::log_line("ERROR", "file dialog: unknown failure");
  }
  g_object_unref(pending->chooser);
}

// Without a default path the dialog opens in the last folder used, else the home folder; left to
// itself GTK would open on "Recent", where a user's photos are rarely found.
void apply_default_path(GtkFileChooser* chooser, const shell::DialogOptions& options, const std::string& last_folder) {
  if (options.default_path.empty()) {
    const bool have_last = !last_folder.empty() && g_file_test(last_folder.c_str(), G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(chooser, have_last ? last_folder.c_str() : g_get_home_dir());
    return;
  }
  const std::string path = options.default_path;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  if (g_path_is_absolute(path.c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, dir);
  }
  if (options.save) gtk_file_chooser_set_current_name(chooser, base);
  g_free(dir);
  g_free(base);
}

}  // namespace

void FileDialogs::show(shell::DialogOptions options, app::ReplyCallback reply) {
  const GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent_, action, nullptr, nullptr);
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, options.save);
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(ext).c_str());
    gtk_file_chooser_add_filter(file_chooser, filter);  // takes the floating reference
  }
  apply_default_path(file_chooser, options, last_folder_);

  // The pending answer belongs to the response handler, which runs exactly once.
  auto pending = std::make_unique<PendingDialog>(PendingDialog{chooser, std::move(options), std::move(reply), &last_folder_});
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace velmora::window
