/*
 * Starts the app and connects it to the shell. setupApp loads the state, the device token and the
 * start at login setting, builds the shared record and starts the tracker thread. appHooks
 * packages setup together with the command, menu, second-instance and session-end handlers as
 * shell hooks. Every handler but setup dereferences app.shared, so it must run only after setup
 * has built it. runApp runs the shell with these hooks and checks app.running afterwards.
 */
#include "app/app.h"

#include "api/service_client.h"
#include "app/commands.h"
#include "app/status.h"
#include "app/token_recovery.h"
#include "app/tray_actions.h"
#include "app/tray_ids.h"
#include "platform/log.h"
#include "state/settings_file.h"
#include "state/state_file.h"

namespace playtally {

bool setupApp(App& app, Shell& shell, AppServices services) {
    logLine("start: Playtally " PLAYTALLY_VERSION " on " + systemDescription());
    const auto path = stateFilePath(services.storage);
    // Without a state file path nothing is built: app.shared stays null and running stays false.
    if (!path)
        return false;
    LoadedState loaded = loadState(*path, services.storage);
    const std::string& base = baseUrl();
    TokenLookup token = loadDeviceToken(services.credentials, base);
    services.repairStartAtLogin();
    const bool startAtLogin = services.isStartAtLoginEnabled();

    // The lookup has two layers. An error means the store could not be reached, and a value
    // holding none means no token is stored; being paired needs both an answer and a token.
    const bool storeAnswered = token.has_value();
    const bool paired = storeAnswered && token->has_value();
    app.shared = std::make_unique<Shared>(
        std::move(services), shell, base, StateFile{*path, loaded.damaged}, std::move(loaded.state),
        storeAnswered ? std::move(*token) : std::nullopt, startAtLogin);
    Shared& shared = *app.shared;
    shared.timeAway.load(settingsFilePathBeside(*path), shared.services.storage);
    // Without a tray the program still runs; the status then skips it.
    shell.createTrayIcon(kTrayIcon, "Playtally");
    // An unreachable store doesn't stop start-up: the slot waits for the store while
    // recoverDeviceToken runs on its own thread. If that thread can't start, setup fails.
    if (!storeAnswered) {
        logLine("device token: " + token.error() + "; tracking goes on, asking again");
        shared.tokenSlot.awaitStore();
        if (!shared.services.startThread("credentials", [&shared] { recoverDeviceToken(shared); }))
            return false;
    } else if (!paired) {
        // Only a store that answered without a token brings up the window and pairing.
        shell.showWindow();
        beginPairing(shared.pairingContext);
    }
    app.tracker = std::make_unique<TrackerLoop>(shared);
    // This is setup's result, so it is true only once the tracker thread has started.
    app.running =
        shared.services.startThread("tracker", [tracker = app.tracker.get()] { tracker->run(); });
    return app.running;
}

ShellHooks appHooks(App& app, AppServices services) {
    ShellHooks hooks;
    // setupApp takes its services by value, so each call gets a copy of the ones held here.
    hooks.setup = [&app, services = std::move(services)](Shell& shell) {
        return setupApp(app, shell, services);
    };
    hooks.onCommand = [&app](std::string_view name, std::string_view args, ReplyFn reply) {
        handleCommand(*app.shared, name, args, std::move(reply));
    };
    hooks.onMenu = [&app](std::string_view id) { handleMenuItem(*app.shared, id); };
    hooks.onSecondInstance = [&app] { app.shared->shell.showWindow(); };
    hooks.onSessionEnd = [&app] { endDesktopSession(*app.shared); };
    return hooks;
}

int runApp(App& app, const std::function<int(const ShellHooks&)>& runShell, AppServices services,
           const std::function<void(std::string_view)>& tellUser) {
    const int code = runShell(appHooks(app, std::move(services)));
    // Only an exit without a completed start is reported, such as setup returning false; a
    // non-zero exit after a good start is passed on silently.
    if (code != 0 && !app.running) {
        constexpr std::string_view kStartFailed = "failed to start Playtally";
        reportLine(kStartFailed);
        if (tellUser)
            tellUser(kStartFailed);
    }
    return code;
}

} // namespace playtally
