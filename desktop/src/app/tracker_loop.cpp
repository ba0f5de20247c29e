#include "app/tracker_loop.h"

#include "app/disconnect.h"
#include "app/status.h"
#include "platform/log.h"
#include "state/session_tracker.h"
#include "system/installed_game_index.h"

#include <algorithm>
#include <string>

namespace playtally {
namespace {

// "index built: steam 12, epic 1, gog 0 in 35 ms": the games each launcher reported.
std::string indexBuildLine(const std::vector<InstalledGame>& games,
                           std::chrono::steady_clock::duration took) {
    std::string line = "index built:";
    for (const Store store : {Store::steam, Store::epic, Store::gog}) {
        const auto found = std::count_if(games.begin(), games.end(), [store](const auto& game) {
            return game.key.store == store;
        });
        line += (store == Store::steam ? " " : ", ") + std::string(storeName(store)) + " " +
                std::to_string(found);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    return line + " in " + std::to_string(ms) + " ms";
}

// Tells the tick it is paired; the sync itself follows the tick, with the tracker lock free.
TickResult syncAfterTheTick(TrackerCore& /*core*/, Instant /*now*/) {
    return {};
}

} // namespace

TrackerLoop::TrackerLoop(Shared& shared)
    : shared_(shared), processes_(shared.services.makeProcessSource()), scanner_(*processes_) {}

bool TrackerLoop::indexRebuildDue() {
    if (!lastIndexBuild_)
        return true;
    if (!shared_.tracker.lock()->core.state.tracker.open.empty())
        return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        shared_.services.monotonicNow() - *lastIndexBuild_);
    return elapsed >= kIndexRebuildAfter;
}

void TrackerLoop::rebuildIndex() {
    const auto started = shared_.services.monotonicNow();
    auto games = shared_.services.readInstalledGames();
    logLine(indexBuildLine(games, shared_.services.monotonicNow() - started));
    auto index = InstalledGameIndex::build(std::move(games), shared_.services.finalPath);
    shared_.gamesIndexed.store(index.size(), std::memory_order_relaxed);
    replaceInstalled(*shared_.catalog.lock(), std::move(index));
    lastIndexBuild_ = shared_.services.monotonicNow();
}

std::vector<InstalledGame> TrackerLoop::matchRunningGames() {
    const auto catalog = shared_.catalog.lock();
    refreshMaps(*catalog, shared_.tracker.lock(catalog)->core.state);
    // For now a failed scan still counts as nothing running.
    return matchRunning(*catalog, scanner_.scan(false).value_or(std::vector<RunningProcess>{}));
}

void TrackerLoop::tick() {
    // A new time zone moves "today"'s midnight; the tick is the one place that looks for it.
    shared_.services.zone.noticeChange();
    if (indexRebuildDue())
        rebuildIndex();
    const auto matched = matchRunningGames();
    const std::uint64_t tokenChanges = shared_.tokenSlot.changes();
    const std::optional<std::string> token = shared_.tokenSlot.get();
    const SyncStep paired = token ? SyncStep(syncAfterTheTick) : SyncStep();

    TickResult result;
    Instant now = 0;
    {
        const auto tracker = shared_.tracker.lock();
        if (tracker->closed)
            return;
        now = shared_.services.now();
        result = playtally::tick(tracker->core, now, matched, paired, shared_.services.random);
        tracker->unsaved = tracker->unsaved || result.changed;
        publishState(shared_, tracker);
    }
    if (token)
        result.unauthorized = syncWithTrackerFree(shared_, *token, tokenChanges, now).unauthorized;
    {
        // One save for the tick and its sync, as long as the closing tick has not taken over.
        const auto tracker = shared_.tracker.lock();
        if (!tracker->closed && (tracker->unsaved || !tracker->core.state.tracker.open.empty()))
            saveTrackerState(shared_, tracker);
    }
    // A token refused by the service is forgotten, unless the user has already disconnected or
    // paired again meanwhile.
    if (result.unauthorized && token)
        forgetRefusedToken(shared_, *token);
    publishStatus(shared_);
}

void TrackerLoop::run() {
    shared_.services.lowerTrackerPriority();
    for (;;) {
        tick();
        shared_.wake.waitFor(kTickInterval);
    }
}

} // namespace playtally
