/*
 * Shows a message dialog, blocks in GTK's nested main loop until it is answered, and returns the
 * index of the chosen button.
 */
#include "platform/linux/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include "platform/linux/gtk/gtk_pet_surface.h"

namespace moku::linux_desktop {

std::optional<std::size_t> GtkDialogs::runModal(const MessageDialog& dialog) {
  GtkWindow* parent = parent_ && parent_->isVisible() ? parent_->gtkWindow() : nullptr;
  GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                             dialog.message.c_str());
  if (!dialog.informativeText.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.informativeText.c_str());
  }
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), int(i));
  }
  if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  const int response = gtk_dialog_run(GTK_DIALOG(widget));
  gtk_widget_destroy(widget);
  // Each button's response id is its index. GTK's own responses, such as closing the dialog, are
  // negative and give no choice; the sign is tested first because the cast would make them huge.
  if (response < 0 || std::size_t(response) >= dialog.buttons.size()) return std::nullopt;
  return std::size_t(response);
}

}  // namespace moku::linux_desktop
