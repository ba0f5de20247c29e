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

// The tracker lock may be held by a tick's save or the closing tick's calls, so the pause is set
// on the command thread.
void changePause(Shared& shared, Pause pause) {
    shared.commands->post({.run =
                               [&shared, pause] {
                                   {
                                       const auto tracker = shared.tracker.lock();
                                       setPause(tracker->core.state, pause);
                                       tracker->unsaved = true;
                                   }
                                   // The woken tick applies the pause at once, saves and publishes.
                                   wakeTracker(shared);
                               },
                           .drop = {},
                           .fail = {}});
}

// The last tick: it finishes every session, saves them, and hands them to the sync step when
// paired, whose calls may take until `uploadBy`; then the state is saved again, no tick may
// follow (it would open the sessions of games still running and leave them open in the file),
// and the event loop ends with 0. The calls of the tracker in flight have been ended already.
void closeAndExit(Shared& shared, std::chrono::steady_clock::time_point uploadBy) {
    HttpTransport& transport = shared.services.transport;
    const SyncStep sync = deviceSync(shared, shared.tokenSlot.get());
    {
        const auto tracker = shared.tracker.lock();
        if (!tracker->closed) {
            const SyncStep saveFirst = [&](TrackerCore& core, Instant now) {
                saveTrackerState(shared, tracker);
                transport.endCallsBy(uploadBy);
                return sync(core, now);
            };
            tick(tracker->core, shared.services.now(), {}, sync ? saveFirst : sync,
                 shared.services.random);
            saveTrackerState(shared, tracker);
            tracker->closed = true;
        }
    }
    // Whatever else is on its way (a search, a pairing poll) ends too, before the window goes.
    transport.endCallsBy(shared.services.monotonicNow());
    shared.searchTurns.endAll();
    shared.searches->stop();
    logLine("quit");
    shared.shell.exit(0);
}

void toggleStartAtLogin(Shared& shared) {
    shared.startAtLoginFlag = shared.services.setStartAtLogin(!shared.startAtLoginFlag);
    publishStatus(shared);
}

void toggleDontCountAway(Shared& shared) {
    shared.timeAway.choose(!shared.timeAway.effective());
    wakeTracker(shared);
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
    {kTrayDontCountAway, toggleDontCountAway},
    {kTrayQuit, quitApp},
};

} // namespace

void quitApp(Shared& shared) {
    // A second Quit would cut off the closing upload the first one started.
    if (shared.quitting.exchange(true))
        return;
    const auto clicked = shared.services.monotonicNow();
    // A tick in flight holds the tracker lock through its calls; they end now, so that the
    // closing tick can start at once.
    shared.services.transport.endCallsBy(clicked);
    const auto uploadBy = clicked + kQuitTime - kQuitAfterUpload;
    shared.commands->post(
        {.run = [&shared, uploadBy] { closeAndExit(shared, uploadBy); }, .drop = {}, .fail = {}});
}

void endDesktopSession(Shared& shared) {
    const auto ending = shared.services.monotonicNow();
    shared.services.transport.endCallsBy(ending);
    // The session ends when this returns, so the closing tick runs here and now.
    closeAndExit(shared, ending + kSessionEndUploadTime);
}

void handleMenuItem(Shared& shared, std::string_view id) {
    const auto* action = std::ranges::find(kMenuActions, id, &MenuAction::id);
    if (action != std::end(kMenuActions))
        action->run(shared);
}

} // namespace playtally
