#pragma once
// Start-up: the setup step that builds the app-wide record and starts the tracker, and the hooks
// through which the shell reaches the app.

#include "app/shared.h"
#include "app/tracker_loop.h"

#include <functional>
#include <memory>
#include <string_view>

namespace playtally {

struct App {
    std::unique_ptr<Shared> shared;
    std::unique_ptr<TrackerLoop> tracker;
    // Set once start-up has completed, the tracker thread included.
    bool running = false;
};

// Loads the state, reads the token and start at login, builds `Shared`, creates the tray icon,
// shows the window and begins pairing when unpaired, and starts the thread "tracker". False when
// start-up cannot complete (no application data folder, no thread).
bool setupApp(App& app, Shell& shell, AppServices services);

// The shell's hooks, each reaching the app built by setup into `app`.
ShellHooks appHooks(App& app, AppServices services);

// Runs the program through `runShell` and returns its exit code, after writing "failed to start
// Playtally" when it ended without completing start-up, whichever step failed, and handing the
// same line to `tellUser` (a GUI program has no console to show it on).
int runApp(App& app, const std::function<int(const ShellHooks&)>& runShell, AppServices services,
           const std::function<void(std::string_view)>& tellUser = {});

} // namespace playtally
