/*
 * Shows a non-modal GTK file dialog and reports its outcome once through a callback. The caller's
 * completion moves to the heap and belongs to the signal connection; the response handler takes it
 * back, collects the chosen URIs, destroys the dialog and then calls it.
 */
#include "platform/linux/gtk/gtk_file_chooser.h"

#include <memory>

#include <gtk/gtk.h>

#include "platform/linux/gtk/gtk_pet_surface.h"

namespace moku::linux_desktop {

namespace {

using Completion = std::function<void(bool confirmed, const std::vector<std::string>& uris)>;

// Not one of GTK's "accept" answers: for those, the chooser opens a selected folder
// instead of answering, and a folder could never be chosen.
constexpr int kChoose = 1;

void responded(GtkDialog* dialog, int response, gpointer data) {
  // Moved out first, since destroying the dialog below deletes the heap copy.
  auto completion = std::move(*static_cast<Completion*>(data));
  std::vector<std::string> uris;
  // Cancel, Escape or closing the window gives another response, so the completion gets false and
  // an empty list.
  const bool confirmed = response == kChoose;
  if (confirmed) {
    GSList* chosen = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = chosen; l; l = l->next) uris.emplace_back(static_cast<const char*>(l->data));
    g_slist_free_full(chosen, g_free);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // releases `data`
  if (completion) completion(confirmed, uris);
}

}  // namespace

void GtkFileChooserPanel::begin(const OpenPanel& panel, Completion completion) {
  GtkWindow* parent = parent_ && parent_->isVisible() ? parent_->gtkWindow() : nullptr;
  // With files and folders both allowed this is false: the dialog opens in file mode, where
  // `kChoose` can still return a selected folder.
  const bool foldersOnly = panel.canChooseDirectories && !panel.canChooseFiles;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      panel.message.c_str(), parent,
      foldersOnly ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget* choose = gtk_dialog_add_button(GTK_DIALOG(dialog), panel.prompt.c_str(), kChoose);
  // GTK turns mnemonics on for dialog buttons; off, an underscore in the prompt shows as typed.
  gtk_button_set_use_underline(GTK_BUTTON(choose), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kChoose);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), panel.allowsMultipleSelection);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  // The destroy notifier frees the completion even if the dialog goes away without a response; it
  // is then never called.
  g_signal_connect_data(dialog, "response", G_CALLBACK(&responded), new Completion(std::move(completion)),
                        +[](gpointer data, GClosure*) { delete static_cast<Completion*>(data); },
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace moku::linux_desktop
