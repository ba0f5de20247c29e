#include "main/tray_actions.h"

#include "api/service_sync.h"
#include "main/status.h"
#include "state/session_tracker.h"
#include "state/state_file.h"

namespace playtally {
namespace {

// A pause of "Pause for 1 hour".
constexpr Instant kPauseHour = 3'600'000;

void changePause(Shared& shared, Pause pause) {
    {
        std::lock_guard lock(shared.trackerLock);
        setPause(shared.core.state, pause);
    }
    // The woken tick applies the pause at once, saves and publishes.
    wakeTracker(shared);
}

} // namespace

void quitApp(Shared& shared) {
    const auto client = deviceClient(shared);
    const SyncStep sync = [&client](TrackerCore& core, Instant now) {
        return serviceSync(core, now, *client);
    };
    {
        std::lock_guard lock(shared.trackerLock);
        if (!shared.closed) {
            tick(shared.core, shared.services.now(), {}, client ? &sync : nullptr,
                 *shared.services.random);
            saveState(shared.stateFilePath, shared.core.state, *shared.services.storage);
            // No tick of the loop may follow: it would open the sessions of games still running
            // and leave them open in the file.
            shared.closed = true;
        }
    }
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
