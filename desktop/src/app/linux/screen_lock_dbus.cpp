/*
 * Tells whether the session is locked. It prefers logind's LockedHint on the system bus and falls
 * back to the screen saver's GetActive on the session bus. The logind session path is looked up
 * once, at construction, from this process's ID. Each `locked()` then makes at most two bounded
 * calls, and nothing comes back when neither source answers.
 */
#include "app/linux/dbus_calls.h"
#include "app/linux/presence_sources_linux.h"

#include <unistd.h>

namespace playtally {
namespace {

using dbus::call;
using dbus::Connection;
using dbus::Variant;

// logind's session of this process, when there is one.
std::optional<std::string> logindSession(GDBusConnection* system) {
    const auto reply = call(system, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "GetSessionByPID",
                            g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)");
    // A failed lookup leaves `logindPath_` empty, so every later `locked()` goes straight to the
    // screen saver.
    if (!reply)
        return std::nullopt;
    const gchar* path = nullptr;
    // "&o" borrows the path inside the reply, so it is copied into a std::string before the reply
    // is released on return.
    g_variant_get(reply.get(), "(&o)", &path);
    return std::string(path);
}

class SessionScreenLock final : public ScreenLockSource {
public:
    SessionScreenLock()
        : system_(dbus::connect(G_BUS_TYPE_SYSTEM)), session_(dbus::connect(G_BUS_TYPE_SESSION)) {
        if (system_)
            logindPath_ = logindSession(system_.get());
    }

    std::optional<bool> locked() override {
        if (logindPath_) {
            // A hint that can't be read falls through to the screen saver instead of being
            // reported as unlocked.
            if (const auto hint = lockedHint())
                return hint;
        }
        return screenSaverActive();
    }

private:
    std::optional<bool> lockedHint() {
        const auto reply =
            call(system_.get(), "org.freedesktop.login1", logindPath_->c_str(),
                 "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
        if (!reply)
            return std::nullopt;
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        // The value unboxed from "(v)" is a new reference; wrapping it in `Variant` releases it on
        // every return below.
        const Variant value(inner);
        if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
            return std::nullopt;
        return g_variant_get_boolean(value.get()) != FALSE;
    }

    // The screen saver's own word, asked each tick in place of listening for ActiveChanged, so
    // that nothing wakes the program between ticks.
    std::optional<bool> screenSaverActive() {
        if (!session_)
            return std::nullopt;
        const auto reply =
            call(session_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                 "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)");
        if (!reply)
            return std::nullopt;
        gboolean active = FALSE;
        g_variant_get(reply.get(), "(b)", &active);
        return active != FALSE;
    }

    Connection system_;
    Connection session_;
    std::optional<std::string> logindPath_;
};

} // namespace

std::unique_ptr<ScreenLockSource> makeSessionScreenLock() {
    return std::make_unique<SessionScreenLock>();
}

} // namespace playtally
