#include "app/linux/dbus_calls.h"
#include "app/linux/presence_sources_linux.h"

namespace playtally {
namespace {

// A Wayland desktop keeps input from its clients' neighbours, so only the compositor knows how
// long the seat has been idle: GNOME's Mutter says it in milliseconds, the screen saver service
// of KDE and others in seconds.
class DesktopBusInputIdle final : public InputIdleSource {
public:
    DesktopBusInputIdle() : session_(dbus::connect(G_BUS_TYPE_SESSION)) {}

    std::expected<Instant, std::string> lastInput(Instant now) override {
        if (!session_)
            return std::unexpected("No desktop session bus to ask about input.");
        if (const auto reply =
                dbus::call(session_.get(), "org.gnome.Mutter.IdleMonitor",
                           "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
                           "GetIdletime", nullptr, "(t)")) {
            guint64 idleMs = 0;
            g_variant_get(reply.get(), "(t)", &idleMs);
            return now - static_cast<Instant>(idleMs);
        }
        if (const auto reply = dbus::call(
                session_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "GetSessionIdleTime", nullptr, "(u)")) {
            guint32 idleSeconds = 0;
            g_variant_get(reply.get(), "(u)", &idleSeconds);
            return now - static_cast<Instant>(idleSeconds) * 1000;
        }
        return std::unexpected("This Wayland desktop doesn't tell how long input has been idle.");
    }

private:
    dbus::Connection session_;
};

} // namespace

std::unique_ptr<InputIdleSource> makeDesktopBusInputIdle() {
    return std::make_unique<DesktopBusInputIdle>();
}

} // namespace playtally
