#pragma once
// The tracker's heartbeat: one tick about every 30 seconds and at once whenever something is sent
// on the wake channel. A tick rebuilds the installed-game index when due, matches the running
// programs to games, advances the sessions (and, when paired, talks to the service), saves and
// publishes the state, and publishes the status.

#include "app/presence_source.h"
#include "app/shared.h"
#include "system/process_snapshot.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace playtally {

// The wait between ticks when nothing wakes the loop.
inline constexpr std::chrono::seconds kTickInterval{30};
// The index is rebuilt at most this often, and never while a game is played.
inline constexpr std::chrono::seconds kIndexRebuildAfter{600};

class TrackerLoop {
public:
    explicit TrackerLoop(Shared& shared);

    // One tick.
    void tick();

    // The body of the thread "tracker": lowers the priority, then ticks forever.
    [[noreturn]] void run();

private:
    bool indexRebuildDue();
    void rebuildIndex();
    // The running games, or why no process list could be taken.
    std::expected<std::vector<InstalledGame>, std::string> matchRunningGames();
    // One log line when scans begin to fail, with the reason, and one when they work again.
    void logScanChange(const std::expected<std::vector<InstalledGame>, std::string>& scan);
    std::optional<Presence> readPresence();

    Shared& shared_;
    std::unique_ptr<ProcessSource> processes_;
    ProcessScanner scanner_;
    std::optional<std::chrono::steady_clock::time_point> lastIndexBuild_;
    bool scanFailing_ = false;
    // Open only while "Don't count time away" is on.
    std::unique_ptr<PresenceSource> presence_;
};

} // namespace playtally
