// A start that fails says so in a dialog when there is a display; a run without one (a service, a
// test, a remote shell) ends without waiting for anybody.

#include "shell/shell.h"

#include <gtk/gtk.h>
#include <string>

namespace playtally {

void showStartFailure(std::string_view message) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return;
    }
    const std::string text(message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Playtally");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace playtally
