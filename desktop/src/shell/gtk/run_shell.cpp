// Start-up and the event loop of the Linux shell.
//
// One instance: the GtkApplication owns the D-Bus name of the application id on the session bus.
// A later start finds the name taken, sends "activate" to the owner and ends with 0; the owner
// hears it as a second start. Without a session bus, LocalInstanceGuard plays the same part.
//
// The loop is g_application_run, held for the whole run so that closing the last window never
// ends it. It ends by Shell::exit (the tray's Quit) or when the desktop session ends: the
// session manager's EndSession (GtkApplication registers with it) ends the loop from outside,
// and SIGTERM, SIGINT and SIGHUP arrive as main-loop sources. Either way the program runs its
// quit path (onSessionEnd) before runShell returns.

#include "locking/guarded.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/local_instance_guard.h"
#include "shell/gtk/window_process.h"
#include "shell/shell_rules.h"

#include <array>
#include <csignal>
#include <glib-unix.h>
#include <memory>
#include <vector>

namespace playtally {
namespace gtk {
namespace {

struct Run {
    const ShellHooks& hooks;
    GtkShell* shell = nullptr;
    bool setUp = false;
    bool setupFailed = false;
};

void onActivate(GApplication*, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (run.setUp) {
        callHook("the second start hook", run.hooks.onSecondInstance);
        return;
    }
    // g_application_run activates the first instance once before its loop runs: that is the
    // setup step.
    run.setUp = true;
    if (!runSetup(run.hooks, *run.shell)) {
        run.setupFailed = true;
        run.shell->exit(1);
    }
}

void endSession(Run& run) {
    if (run.setUp && !run.setupFailed && !run.shell->exitRequested()) {
        callHook("the session end hook", run.hooks.onSessionEnd);
    }
    // The session is going either way; a quit path that forgot to exit must not keep it.
    run.shell->exit(0);
}

gboolean onTerminationSignal(gpointer data) {
    endSession(*static_cast<Run*>(data));
    return G_SOURCE_CONTINUE;
}

// The app's threads (the tracker, pairing) may still call the shell while the program quits,
// and the program ends without joining them: a shell is never destroyed. At the end of its run
// it is retired, and kept here, where it stays reachable and no destructor at exit reaches it.
GtkShell& newLastingShell(const ShellHooks& hooks, const GtkShellOptions& options,
                          GApplication* app, GDBusConnection* bus) {
    static auto& shells = *new Guarded<std::vector<std::unique_ptr<GtkShell>>>;
    return *shells.lock()->emplace_back(std::make_unique<GtkShell>(hooks, options, app, bus));
}

} // namespace

int runShellWith(const ShellHooks& hooks, const GtkShellOptions& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return 1; // no display
    }
    // The same connection GApplication would use; null when there is no session bus.
    ObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    std::unique_ptr<LocalInstanceGuard> localGuard;
    if (!bus) {
        const std::string dir =
            options.runtimeDir.empty() ? g_get_user_runtime_dir() : options.runtimeDir;
        localGuard = std::make_unique<LocalInstanceGuard>(dir, options.applicationId);
        if (localGuard->claim() == LocalInstanceGuard::Role::handedOver) {
            return 0;
        }
    }

    ObjectRef<GtkApplication> application(
        gtk_application_new(options.applicationId.c_str(),
                            bus ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
    GApplication* app = G_APPLICATION(application.get());
    g_object_set(app, "register-session", TRUE, nullptr);
    if (!g_application_register(app, nullptr, nullptr)) {
        return 1;
    }
    if (g_application_get_is_remote(app)) {
        // Sends "activate" to the first instance, waits for it to leave, and unregisters.
        g_application_run(app, 0, nullptr);
        return 0;
    }

    GtkShell& shell = newLastingShell(hooks, options, app, bus.get());
    Run run{hooks};
    run.shell = &shell;
    if (localGuard) {
        localGuard->listen([&run] {
            if (run.setUp) {
                callHook("the second start hook", run.hooks.onSecondInstance);
            }
        });
    }
    const gulong activateHandler = g_signal_connect(app, "activate", G_CALLBACK(&onActivate), &run);
    const std::array signalSources{
        g_unix_signal_add(SIGTERM, &onTerminationSignal, &run),
        g_unix_signal_add(SIGINT, &onTerminationSignal, &run),
        g_unix_signal_add(SIGHUP, &onTerminationSignal, &run),
    };

    g_application_hold(app);
    g_application_run(app, 0, nullptr);
    if (!shell.exitRequested()) {
        endSession(run); // the session manager ended the loop
    }
    g_application_release(app);
    shell.retire();

    for (guint source : signalSources) {
        g_source_remove(source);
    }
    g_signal_handler_disconnect(app, activateHandler);
    return run.setupFailed ? 1 : shell.exitCode();
}

} // namespace gtk

int runShell(const ShellHooks& hooks) {
    return gtk::runShellWith(hooks, gtk::GtkShellOptions{});
}

std::optional<int> runShellProcessIfAsked(int argc, char** argv) {
    return gtk::runWindowProcessIfAsked(argc, argv);
}

} // namespace playtally
