#pragma once
// Draws the tray's menu model into a GtkMenu, the form AppIndicator publishes over D-Bus.

#include "shell/gtk/gobject_ref.h"
#include "shell/shell.h"

#include <expected>
#include <functional>
#include <gtk/gtk.h>
#include <string>

namespace playtally::gtk {

// A menu is packed into a popup window of its own, which keeps it alive: dropping the last
// reference is not enough, it has to be destroyed.
inline void destroyMenu(GtkMenu* menu) {
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
}
using MenuRef = Owned<GtkMenu, &destroyMenu>;

// Whether the model can be drawn, and why not when it cannot. Checked before any widget is made,
// so that it can be answered on any thread: an item the user can click must carry an id to report.
std::expected<void, std::string> checkTrayMenu(const MenuModel& menu);

// Builds the menu of a model that checkTrayMenu accepts. A click on a Command or Check item
// calls onClick with its id, from inside GTK's signal emission. A check item keeps showing the
// model's state after a click: the program answers with a new model when the state changes.
MenuRef buildTrayMenu(const MenuModel& menu, std::function<void(const std::string& id)> onClick);

} // namespace playtally::gtk
