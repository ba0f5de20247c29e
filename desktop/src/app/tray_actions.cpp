#include "app/tray_actions.h"

#include "app/status.h"
#include "app/tray_ids.h"
#include "platform/log.h"
#include "state/session_tracker.h"

#include <algorithm>
#include <iterator>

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

// The last tick: it finishes every session and hands them to `sync` when paired, then the state
// is saved, no tick may follow (it would open the sessions of games still running and leave them
// open in the file), and the event loop ends with 0. With `beforeCalls`, the finished sessions
// are saved before the sync step's calls too, and `beforeCalls` runs between the two.
void closeAndExit(Shared& shared, const SyncStep& sync, const std::function<void()>& beforeCalls) {
    {
        const auto tracker = shared.tracker.lock();
        if (!tracker->closed) {
            const SyncStep saveFirst = [&](TrackerCore& core, Instant now) {
                saveTrackerState(shared, tracker);
                beforeCalls();
                return sync(core, now);
            };
            tick(tracker->core, shared.services.now(), {}, sync && beforeCalls ? saveFirst : sync,
                 shared.services.random);
            saveTrackerState(shared, tracker);
            tracker->closed = true;
        }
    }
    logLine("quit");
    shared.shell.exit(0);
}

void toggleStartAtLogin(Shared& shared) {
    shared.startAtLoginFlag = shared.services.setStartAtLogin(!shared.startAtLoginFlag);
    publishStatus(shared);
}

struct MenuAction {
    std::string_view id;
    void (*run)(Shared& shared);
};

// What each clickable item of the tray menu does, by its id.
constexpr MenuAction kMenuActions[] = {
    {kTrayOpen, [](Shared& shared) { shared.shell.showWindow(); }},
    {kTrayResume, [](Shared& shared) { changePause(shared, Pause::Off{}); }},
    {kTrayPauseHour,
     [](Shared& shared) { changePause(shared, Pause::Until{shared.services.now() + kPauseHour}); }},
    {kTrayPauseIndefinite, [](Shared& shared) { changePause(shared, Pause::Indefinite{}); }},
    {kTrayStartAtLogin, toggleStartAtLogin},
    {kTrayQuit, quitApp},
};

} // namespace

void quitApp(Shared& shared) {
    closeAndExit(shared, deviceSync(shared, shared.tokenSlot.get()), {});
}

void endDesktopSession(Shared& shared) {
    HttpTransport& transport = shared.services.transport;
    // A tick in flight holds the tracker lock through its calls; they end now.
    transport.endCallsBy(shared.services.monotonicNow());
    closeAndExit(shared, deviceSync(shared, shared.tokenSlot.get()), [&] {
        transport.endCallsBy(shared.services.monotonicNow() + kSessionEndUploadTime);
    });
}

void handleMenuItem(Shared& shared, std::string_view id) {
    const auto* action = std::ranges::find(kMenuActions, id, &MenuAction::id);
    if (action != std::end(kMenuActions))
        action->run(shared);
}

} // namespace playtally
