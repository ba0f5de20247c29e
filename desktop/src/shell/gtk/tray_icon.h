#pragma once
// The tray icon: an Ayatana AppIndicator, which a StatusNotifier host draws (KDE, Xfce, MATE,
// Cinnamon, GNOME with its AppIndicator extension) and which falls back to an XEmbed tray icon
// on X11 desktops that only have one of those.

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/tray_menu_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>
#include <string>
#include <string_view>

namespace playtally::gtk {

// Whether anything would show a tray icon: a StatusNotifierWatcher on the session bus (bus may
// be null), or an XEmbed system tray on the X display.
bool trayHostAvailable(GDBusConnection* bus);

class TrayIcon {
public:
    // Shows the icon with an empty menu. Null when the icon image cannot be written to
    // imageDir, the folder the host reads it from.
    static std::unique_ptr<TrayIcon> create(const std::string& indicatorId,
                                            std::string_view tooltip, const std::string& imageDir);

    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void setMenu(MenuRef menu);
    // Hosts show the indicator's title where they show a tooltip.
    void setTooltip(std::string_view text);

    GtkMenu* menu() const { return menu_.get(); }
    AppIndicator* indicator() const { return indicator_.get(); }

private:
    TrayIcon() = default;

    MenuRef menu_; // declared first so that the indicator lets go of it before it is destroyed
    ObjectRef<AppIndicator> indicator_;
};

} // namespace playtally::gtk
