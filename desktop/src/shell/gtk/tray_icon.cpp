#include "shell/gtk/tray_icon.h"

#include "shell/gtk/app_icons.h"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <utility>

namespace playtally::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// The host loads "<icon name>.png" from the theme path the indicator publishes.
constexpr const char* kIconName = "playtally-tray";
// Host panels draw at 16 to 48 px and scale down; 256 stays sharp on high-density screens.
constexpr int kIconSize = 256;
// A missing or stuck bus must not hold start-up up for long.
constexpr int kBusTimeoutMs = 1000;

bool watcherRunning(GDBusConnection* bus) {
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

bool xembedTrayRunning() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // only_if_exists: an atom nobody has made has no owner either.
    const Atom atom = XInternAtom(xdisplay, selection.c_str(), True);
    return atom != None && XGetSelectionOwner(xdisplay, atom) != None;
}

bool writeIconImage(const std::string& dir) {
    const std::string_view png = appIconPng(kIconSize);
    if (png.empty() || g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        return false;
    }
    const std::string path = dir + "/" + kIconName + ".png";
    // Written through a temporary file and a rename, so a host never reads half an image.
    return g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()), nullptr);
}

} // namespace

bool trayHostAvailable(GDBusConnection* bus) {
    return watcherRunning(bus) || xembedTrayRunning();
}

std::unique_ptr<TrayIcon> TrayIcon::create(const std::string& indicatorId, std::string_view tooltip,
                                           const std::string& imageDir) {
    if (!writeIconImage(imageDir)) {
        return nullptr;
    }
    std::unique_ptr<TrayIcon> icon(new TrayIcon());
    icon->indicator_.reset(app_indicator_new_with_path(indicatorId.c_str(), kIconName,
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       imageDir.c_str()));
    icon->setTooltip(tooltip);
    // The indicator registers with the host only once it has a menu.
    icon->setMenu(MenuRef(GTK_MENU(g_object_ref_sink(gtk_menu_new()))));
    app_indicator_set_status(icon->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

void TrayIcon::setMenu(MenuRef menu) {
    // The old menu is destroyed only once the indicator has let go of it.
    MenuRef old = std::exchange(menu_, std::move(menu));
    app_indicator_set_menu(indicator_.get(), menu_.get());
}

void TrayIcon::setTooltip(std::string_view text) {
    app_indicator_set_title(indicator_.get(), std::string(text).c_str());
}

} // namespace playtally::gtk
