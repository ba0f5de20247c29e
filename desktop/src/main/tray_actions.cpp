#include "main/tray_actions.h"

#include "main/status.h"
#include "platform/log.h"
#include "state/session_tracker.h"

namespace playtally {
namespace {

// A pause of "Pause for 1 hour".
constexpr Instant kPauseHour = 3'600'000;

void changePause(Shared& shared, Pause pause) {
    {
        const auto tracker = shared.tracker.lock();
        setPause(tracker->core.state, pause);
        tracker->unsaved = true;
    }
    // The woken tick applies the pause at once, saves and publishes.
    wakeTracker(shared);
}

} // namespace

void quitApp(Shared& shared) {
    const SyncStep sync = deviceSync(shared, shared.tokenSlot.get());
    {
        const auto tracker = shared.tracker.lock();
        if (!tracker->closed) {
            tick(tracker->core, shared.services.now(), {}, sync, shared.services.random);
            saveTrackerState(shared, tracker);
            // No tick of the loop may follow: it would open the sessions of games still running
            // and leave them open in the file.
            tracker->closed = true;
        }
    }
    logLine("quit");
    shared.shell.exit(0);
}

void handleMenuItem(Shared& shared, std::string_view id) {
    if (id == "open")
        return shared.shell.showWindow();
    if (id == "resume")
        return changePause(shared, Pause::Off{});
    if (id == "pause_hour")
        return changePause(shared, Pause::Until{shared.services.now() + kPauseHour});
    if (id == "pause_indefinite")
        return changePause(shared, Pause::Indefinite{});
    if (id == "start_at_login") {
        shared.startAtLoginFlag = shared.services.setStartAtLogin(!shared.startAtLoginFlag);
        return publishStatus(shared);
    }
    if (id == "quit")
        return quitApp(shared);
}

} // namespace playtally
