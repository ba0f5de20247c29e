#include "state/session_tracker.h"

#include "state/instant_math.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace playtally {
namespace {

bool hasKey(std::span<const InstalledGame> games, const GameKey& key) {
    return std::any_of(games.begin(), games.end(),
                       [&](const InstalledGame& game) { return game.key == key; });
}

bool hasOpenSession(const std::vector<OpenSession>& open, const GameKey& key) {
    return std::any_of(open.begin(), open.end(),
                       [&](const OpenSession& session) { return session.key == key; });
}

// Past the counting threshold: seen for more than 59 999 ms.
bool lastedLongEnough(Instant from, Instant to) {
    return saturatingSub(to, from) >= kCountingThresholdMs;
}

// An `Until` that has run out becomes `Off`; reports whether tracking is paused after that.
bool settlePause(Pause& pause, Instant now) {
    if (const auto* until = std::get_if<Pause::Until>(&pause.value); until && now >= until->until) {
        pause = Pause::Off{};
    }
    return isPausedAt(pause, now);
}

bool pruneQueue(std::vector<FinishedSession>& queue, Instant now) {
    const Instant oldestStart = saturatingSub(now, kQueueAgeLimitMs);
    bool removed = std::erase_if(queue, [&](const FinishedSession& s) {
                       return s.startedAt < oldestStart;
                   }) > 0;
    if (queue.size() > kQueueSizeLimit) {
        const auto excess = static_cast<std::ptrdiff_t>(queue.size() - kQueueSizeLimit);
        queue.erase(queue.begin(), queue.begin() + excess);
        removed = true;
    }
    return removed;
}

bool pruneRecent(std::vector<RecentSession>& recent, Instant now) {
    const Instant oldestEnd = saturatingSub(now, kRecentAgeLimitMs);
    return std::erase_if(recent, [&](const RecentSession& s) { return s.endedAt < oldestEnd; }) > 0;
}

// The wall clock went back further than slewing explains: it was set.
bool clockSteppedBack(const Tracker& tracker, Instant now) {
    return tracker.lastTick && now < saturatingSub(*tracker.lastTick, kClockSlewToleranceMs);
}

// Play nobody watched ends at its last sighting: a session whose game has gone unseen for longer
// than the sleep gap (a sleep, a stall, scans that keep failing), and every session once the
// clock was set back, since how long it was played since is then unknown. A game still running
// opens a new session from now.
void endUnwatched(Tracker& tracker, Instant now, std::vector<FinishedSession>& finished) {
    const bool steppedBack = clockSteppedBack(tracker, now);
    std::vector<OpenSession> kept;
    for (OpenSession& session : tracker.open) {
        if (!steppedBack && saturatingSub(now, session.lastSeen) <= kSleepGapMs) {
            kept.push_back(std::move(session));
        } else if (auto done = finish(session)) {
            finished.push_back(std::move(*done));
        }
    }
    tracker.open = std::move(kept);
}

// Sessions of games still seen extend, and count once seen for a minute; the others finish.
// True when a session began to count.
bool extendOrFinish(std::vector<OpenSession>& open, Instant now,
                    std::span<const InstalledGame> matched,
                    std::vector<FinishedSession>& finished) {
    bool newlyCounted = false;
    std::vector<OpenSession> kept;
    kept.reserve(open.size() + matched.size());
    for (OpenSession& session : open) {
        if (!hasKey(matched, session.key)) {
            if (auto done = finish(session)) {
                finished.push_back(std::move(*done));
            }
            continue;
        }
        // A clock slewed back a little never takes back what was seen.
        session.lastSeen = std::max(session.lastSeen, now);
        if (!session.started && lastedLongEnough(session.firstSeen, now)) {
            session.started = true;
            newlyCounted = true;
        }
        kept.push_back(std::move(session));
    }
    open = std::move(kept);
    return newlyCounted;
}

// Games without a session open one.
void openNewSessions(std::vector<OpenSession>& open, Instant now,
                     std::span<const InstalledGame> matched, RandomSource& random) {
    for (const InstalledGame& game : matched) {
        if (hasOpenSession(open, game.key)) {
            continue;
        }
        auto id = newSessionId(random);
        if (!id) {
            continue;
        }
        open.push_back(OpenSession{std::move(*id), game.key, game.title, now, now, false});
    }
}

// Finished sessions join the recent list as queued and the upload queue, in finishing order;
// true when there was one.
bool recordFinished(State& state, std::vector<FinishedSession> finished) {
    for (FinishedSession& done : finished) {
        state.recent.push_back(RecentSession{done.clientSessionId, done.title, done.startedAt,
                                             done.endedAt, RecentStatus::queued});
        state.queue.push_back(std::move(done));
    }
    return !finished.empty();
}

// The queue and the recent list are trimmed on every tick, paired or not, refused or not; true
// when either lost an entry.
bool prune(State& state, Instant now) {
    const bool queuePruned = pruneQueue(state.queue, now);
    const bool recentPruned = pruneRecent(state.recent, now);
    return queuePruned || recentPruned;
}

} // namespace

std::optional<FinishedSession> finish(const OpenSession& session) {
    if (!session.started || !lastedLongEnough(session.firstSeen, session.lastSeen)) {
        return std::nullopt;
    }
    return FinishedSession{session.clientSessionId, session.key, session.title, session.firstSeen,
                           session.lastSeen};
}

TickResult tick(TrackerCore& core, Instant now, const Sighting& seen, const SyncStep& sync,
                RandomSource& random) {
    State& state = core.state;
    Tracker& tracker = state.tracker;

    // While paused or unpaired nothing is running as far as sessions go, whatever the scan says.
    const bool paired = static_cast<bool>(sync);
    const bool nothingCounts = settlePause(state.pause, now) || !paired;
    const auto* scanned = std::get_if<std::span<const InstalledGame>>(&seen);

    // The open sessions as they were, to tell at the end whether this tick changed them.
    const std::vector<OpenSession> openBefore = tracker.open;
    std::vector<FinishedSession> finished;
    endUnwatched(tracker, now, finished);
    bool newlyCounted = false;
    // After a failed scan the sessions left open are neither seen nor finished.
    if (nothingCounts || scanned != nullptr) {
        const std::span<const InstalledGame> matched =
            nothingCounts ? std::span<const InstalledGame>{} : *scanned;
        newlyCounted = extendOrFinish(tracker.open, now, matched, finished);
        openNewSessions(tracker.open, now, matched, random);
    }

    // Every tick, paused or unpaired too, is the last tick; that alone is no change worth saving.
    tracker.lastTick = now;
    const bool finishedAny = recordFinished(state, std::move(finished));

    // A session finished, newly counted or otherwise changed is worth saving.
    TickResult result;
    result.changed = finishedAny || newlyCounted || tracker.open != openBefore;

    // Paired, the service step runs on the same core and adds its own change and verdict.
    if (paired) {
        const TickResult outcome = sync(core, now);
        result.changed = result.changed || outcome.changed;
        result.unauthorized = outcome.unauthorized;
    }

    // Whatever the trimming removed is worth saving too.
    result.changed = prune(state, now) || result.changed;
    return result;
}

std::vector<PlayingGame> playingNow(const State& state) {
    std::vector<PlayingGame> playing;
    for (const OpenSession& session : state.tracker.open) {
        if (session.started) {
            playing.push_back(PlayingGame{session.title, session.firstSeen});
        }
    }
    return playing;
}

std::vector<TodaySession> todaySessions(const State& state, Instant now, const LocalZone& zone) {
    const Instant dayStart = startOfLocalDay(now, zone);
    std::vector<const RecentSession*> today;
    for (const RecentSession& session : state.recent) {
        if (session.endedAt >= dayStart) {
            today.push_back(&session);
        }
    }
    std::stable_sort(
        today.begin(), today.end(),
        [](const RecentSession* a, const RecentSession* b) { return a->endedAt > b->endedAt; });
    std::vector<TodaySession> view;
    view.reserve(today.size());
    for (const RecentSession* session : today) {
        view.push_back(TodaySession{session->title, session->status,
                                    saturatingSub(session->endedAt, session->startedAt) / 60'000});
    }
    return view;
}

std::size_t queuedCount(const State& state) {
    return state.queue.size();
}

std::size_t knownCount(const State& state) {
    return state.known.games.size();
}

} // namespace playtally
