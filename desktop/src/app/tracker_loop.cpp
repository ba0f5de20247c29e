#include "app/tracker_loop.h"

#include "app/disconnect.h"
#include "app/status.h"
#include "platform/log.h"
#include "state/session_tracker.h"
#include "state/time_away.h"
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

std::expected<std::vector<InstalledGame>, std::string> TrackerLoop::matchRunningGames() {
    const auto catalog = shared_.catalog.lock();
    refreshMaps(*catalog, shared_.tracker.lock(catalog)->core.state);
    ProcessScan running = scanner_.scan(false);
    if (!running)
        return std::unexpected(std::move(running.error()));
    return matchRunning(*catalog, *running);
}

void TrackerLoop::logScanChange(
    const std::expected<std::vector<InstalledGame>, std::string>& scan) {
    if (scan.has_value() == !scanFailing_)
        return;
    scanFailing_ = !scan;
    logLine(scanFailing_ ? "couldn't list the running programs: " + scan.error()
                         : "listing the running programs works again");
}

// With the setting off the sources are closed and nothing is read; sources that cannot tell time
// away leave it uncounted as with the setting off, and the status says why.
std::optional<Presence> TrackerLoop::readPresence() {
    if (!shared_.timeAway.chosen()) {
        presence_.reset();
        shared_.timeAway.noteUnavailable(std::nullopt);
        return std::nullopt;
    }
    if (!presence_)
        presence_ = shared_.services.makePresenceSource();
    PresenceReading reading = presence_->read(shared_.services.now());
    shared_.timeAway.noteUnavailable(reading.unavailable);
    if (reading.unavailable)
        return std::nullopt;
    return reading.presence;
}

void TrackerLoop::tick() {
    // A new time zone moves "today"'s midnight; the tick is the one place that looks for it.
    shared_.services.zone.noticeChange();
    if (indexRebuildDue())
        rebuildIndex();
    const auto matched = matchRunningGames();
    logScanChange(matched);
    const Sighting seen = matched ? Sighting{std::span(*matched)} : Sighting{ScanFailed{}};
    const std::uint64_t tokenChanges = shared_.tokenSlot.changes();
    const std::optional<std::string> token = shared_.tokenSlot.get();
    // A token the credential store has yet to hand back records play as a held one does.
    const SyncStep paired =
        token || shared_.tokenSlot.awaitingStore() ? SyncStep(syncAfterTheTick) : SyncStep();
    const std::optional<Presence> presence = readPresence();

    TickResult result;
    Instant now = 0;
    {
        const auto tracker = shared_.tracker.lock();
        if (tracker->closed)
            return;
        now = shared_.services.now();
        result = tickMindingAway(tracker->core, now, seen, paired, shared_.services.random,
                                 presence, shared_.services.awayAfterMs);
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
    // The first tick builds the index first, which can take long; the tray gets its status and
    // menu from the state loaded at start before that.
    publishStatus(shared_);
    for (;;) {
        tick();
        shared_.wake.waitFor(kTickInterval);
    }
}

} // namespace playtally
