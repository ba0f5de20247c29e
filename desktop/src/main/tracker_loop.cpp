/*
 * Runs the tracker's endless cycle: each tick rebuilds the installed-game index when due, matches
 * running processes against the catalog, advances the tracker under its lock, saves and publishes.
 * It then waits for the next interval or a wake.
 */
#include "main/tracker_loop.h"

#include "api/service_sync.h"
#include "main/disconnect.h"
#include "main/status.h"
#include "state/session_tracker.h"
#include "state/state_file.h"
#include "system/installed_game_index.h"

namespace playtally {

TrackerLoop::TrackerLoop(Shared& shared)
    : shared_(shared), processes_(shared.services.makeProcessSource()), scanner_(*processes_) {}

// The first call always rebuilds. After that, a rebuild waits until no session is open and
// kIndexRebuildAfter has passed since the last one.
bool TrackerLoop::indexRebuildDue() {
    if (!lastIndexBuild_)
        return true;
    {
        std::lock_guard lock(shared_.trackerLock);
        if (!shared_.core.state.tracker.open.empty())
            return false;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        shared_.services.monotonicNow() - *lastIndexBuild_);
    return elapsed >= kIndexRebuildAfter;
}

void TrackerLoop::rebuildIndex() {
    // The index is built outside any lock; only the swap into the catalog holds catalogLock.
    auto index = InstalledGameIndex::build(shared_.services.readInstalledGames());
    shared_.gamesIndexed.store(index.size(), std::memory_order_relaxed);
    {
        std::lock_guard lock(shared_.catalogLock);
        replaceInstalled(shared_.catalog, std::move(index));
    }
    lastIndexBuild_ = shared_.services.monotonicNow();
}

std::vector<InstalledGame> TrackerLoop::matchRunningGames() {
    // catalogLock is taken before trackerLock, following the record's lock order.
    std::lock_guard catalogLock(shared_.catalogLock);
    {
        std::lock_guard trackerLock(shared_.trackerLock);
        refreshMaps(shared_.catalog, shared_.core.state);
    }
    return matchRunning(shared_.catalog, scanner_.scan(false));
}

void TrackerLoop::tick() {
    if (indexRebuildDue())
        rebuildIndex();
    const auto matched = matchRunningGames();
    const auto client = deviceClient(shared_);
    // The step dereferences client, so it is passed only when a client exists; otherwise tick gets
    // nullptr.
    const SyncStep sync = [&client](TrackerCore& core, Instant now) {
        return serviceSync(core, now, *client);
    };

    TickResult result;
    {
        std::lock_guard lock(shared_.trackerLock);
        // After quitting's closing tick, no further tick may reopen the sessions of games still
        // running.
        if (shared_.closed)
            return;
        result = playtally::tick(shared_.core, shared_.services.now(), matched,
                                 client ? &sync : nullptr, *shared_.services.random);
        // Saves when the state changed, or while sessions are open.
        if (result.changed || !shared_.core.state.tracker.open.empty())
            saveState(shared_.stateFilePath, shared_.core.state, *shared_.services.storage);
        publishState(shared_);
    }
    // A token refused by the service is forgotten, unless the user has already disconnected or
    // paired again meanwhile.
    if (result.unauthorized && shared_.tokenSlot.holdsToken())
        disconnectDevice(shared_);
    publishStatus(shared_);
}

void TrackerLoop::run() {
    shared_.services.lowerTrackerPriority();
    for (;;) {
        tick();
        // Waits up to kTickInterval, or less when wakeTracker sends a message.
        shared_.wake.waitFor(kTickInterval);
    }
}

} // namespace playtally
