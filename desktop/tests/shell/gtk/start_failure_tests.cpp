// The dialog a failed start shows on a display: titled "Playtally", with the line the log got,
// read and closed from inside its own loop the way a user would, with its button.

#include "gtk_test_support.h"
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace playtally {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 50ms;

struct SeenDialog {
    std::string title;
    std::string text;
    bool closed = false;
    int polls = 0;
};

GtkMessageDialog* shownMessageDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkMessageDialog* found = nullptr;
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
            found = GTK_MESSAGE_DIALOG(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

gboolean readAndClose(gpointer data) {
    auto& seen = *static_cast<SeenDialog*>(data);
    GtkMessageDialog* dialog = shownMessageDialog();
    if (dialog == nullptr) {
        // Never shown: give up rather than hang; the test then fails on what it saw.
        return ++seen.polls * kPollInterval < gtk::test_support::kPatience ? G_SOURCE_CONTINUE
                                                                           : G_SOURCE_REMOVE;
    }
    seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    seen.text = text != nullptr ? text : "";
    g_free(text);
    GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    if (close != nullptr) {
        gtk_button_clicked(GTK_BUTTON(close));
        seen.closed = true;
    }
    return G_SOURCE_REMOVE;
}

TEST(StartFailureGtk, shows_the_line_in_a_dialog_and_returns_once_it_is_closed) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    SeenDialog seen;
    const guint poll = g_timeout_add(kPollInterval.count(), &readAndClose, &seen);
    showStartFailure("failed to start Playtally");
    EXPECT_EQ(seen.title, "Playtally");
    EXPECT_EQ(seen.text, "failed to start Playtally");
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(shownMessageDialog(), nullptr) << "the dialog stayed";
    if (!seen.closed) {
        g_source_remove(poll);
    }
}

} // namespace
} // namespace playtally
