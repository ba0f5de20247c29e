#include "api/service_sync.h"

#include "api/device_endpoints.h"

#include <algorithm>
#include <array>
#include <set>

namespace playtally {

namespace {

// True when `then` lies in [now - span, now]. An instant after `now` (the clock was set back)
// is never recent, so a wrong clock makes the program ask again instead of going quiet.
bool isRecent(Instant then, Instant now, Instant span) {
    if (then > now) {
        return false;
    }
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then) <
           static_cast<std::uint64_t>(span);
}

// Uniform in [0, span), or 0 when the source has no bytes to give. The remainder's bias is below
// span / 2^64: nothing a fleet could notice.
Instant randomBelow(RandomSource& random, Instant span) {
    std::array<std::uint8_t, 8> bytes{};
    if (span <= 0 || !random.fill(bytes)) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = value << 8U | byte;
    }
    return static_cast<Instant>(value % static_cast<std::uint64_t>(span));
}

bool heartbeatDue(const std::vector<GameKey>& keys, const SyncMemo& sync, Instant now) {
    if (sync.heartbeatFailedAt &&
        isRecent(*sync.heartbeatFailedAt, now, sync.heartbeatRetryDelay)) {
        return false; // still waiting out the spread after a failure
    }
    if (keys.empty()) {
        return !sync.lastHeartbeatGames.empty();
    }
    const bool sameGames = keys == sync.lastHeartbeatGames;
    return !(sameGames && sync.lastHeartbeatAt &&
             isRecent(*sync.lastHeartbeatAt, now, kHeartbeatRepeat));
}

// Rejected and Transient leave the last success as it was, so the same rule finds the heartbeat
// due again, but only after a random wait whose span grows with the failures in a row.
void noteFailedHeartbeat(SyncMemo& sync, Instant now, RandomSource& random) {
    if (sync.heartbeatFailures < UINT32_MAX) {
        ++sync.heartbeatFailures;
    }
    sync.heartbeatFailedAt = now;
    sync.heartbeatRetryDelay = randomBelow(random, heartbeatRetrySpread(sync.heartbeatFailures));
}

// The counted games go out when they changed or a minute has passed since the last heartbeat.
// Returns false when the service refused the token.
bool heartbeat(TrackerCore& core, Instant now, const ServiceClient& client, RandomSource& random,
               TickResult& outcome) {
    std::vector<HeartbeatGame> games;
    std::vector<GameKey> keys;
    const OpenSession* first = nullptr;
    for (const OpenSession& session : core.state.tracker.open) {
        if (!session.started) {
            continue;
        }
        games.push_back(heartbeatGameOf(session));
        keys.push_back(session.key);
        if (first == nullptr) {
            first = &session;
        }
    }
    if (!heartbeatDue(keys, core.sync, now)) {
        return true;
    }
    const ServiceResult<bool> tracked = sendHeartbeat(client, games);
    if (!tracked) {
        noteFailedHeartbeat(core.sync, now, random);
        return !tracked.error().isUnauthorized();
    }
    core.sync.heartbeatFailures = 0;
    core.sync.heartbeatFailedAt.reset();
    core.sync.lastHeartbeatAt = now;
    core.sync.lastHeartbeatGames = std::move(keys);
    if (first != nullptr) {
        const bool noted = *tracked ? clearNotTracked(core.state, first->key)
                                    : noteNotTracked(core.state, first->key, first->title);
        outcome.changed = outcome.changed || noted;
    }
    return true;
}

// Applies the service's verdicts to the queue. Returns whether any entry was settled.
bool applyResults(State& state, const std::vector<SessionResult>& results) {
    bool removed = false;
    for (const SessionResult& result : results) {
        const auto entry = std::find_if(state.queue.begin(), state.queue.end(),
                                        [&](const FinishedSession& queued) {
                                            return queued.clientSessionId == result.clientSessionId;
                                        });
        if (entry == state.queue.end()) {
            continue;
        }
        const FinishedSession settled = std::move(*entry);
        state.queue.erase(entry);
        removed = true;
        switch (result.status) {
        case ResultStatus::logged:
            clearNotTracked(state, settled.key);
            setRecentStatus(state, settled.clientSessionId, RecentStatus::logged);
            break;
        case ResultStatus::unmatched:
            noteNotTracked(state, settled.key, settled.title);
            setRecentStatus(state, settled.clientSessionId, RecentStatus::notTracked);
            break;
        case ResultStatus::invalid:
            setRecentStatus(state, settled.clientSessionId, RecentStatus::refused);
            break;
        }
    }
    return removed;
}

// The service refused the batch as a whole: none of it will ever be taken.
void dropRefusedBatch(State& state, const std::vector<std::string>& ids) {
    const std::set<std::string, std::less<>> batch(ids.begin(), ids.end());
    std::erase_if(state.queue, [&](const FinishedSession& queued) {
        return batch.contains(queued.clientSessionId);
    });
    for (const std::string& id : ids) {
        setRecentStatus(state, id, RecentStatus::refused);
    }
}

// The queue goes up in batches while the answers settle something and no back-off is running.
// Returns false when the service refused the token.
bool upload(TrackerCore& core, Instant now, const ServiceClient& client, TickResult& outcome) {
    State& state = core.state;
    while (!state.queue.empty() && now >= core.sync.nextUploadAt) {
        const std::size_t count = std::min(kUploadBatch, state.queue.size());
        std::vector<SessionUpload> batch;
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i) {
            batch.push_back(sessionUploadOf(state.queue[i]));
            ids.push_back(state.queue[i].clientSessionId);
        }

        const auto results = uploadSessions(client, batch);
        if (results) {
            core.sync.uploadFailures = 0;
            if (!applyResults(state, *results)) {
                return true; // nothing settled: the same batch goes again on a later tick
            }
            outcome.changed = true;
            continue;
        }
        if (results.error().endedByCutoff()) {
            return true; // the program ended the call, not the service: no back-off, no failure
        }
        if (results.error().rejected() != nullptr) {
            dropRefusedBatch(state, ids);
            outcome.changed = true;
            continue;
        }
        if (core.sync.uploadFailures < UINT32_MAX) {
            ++core.sync.uploadFailures;
        }
        core.sync.nextUploadAt = now + uploadBackoff(core.sync.uploadFailures);
        return !results.error().isUnauthorized();
    }
    return true;
}

// The known-games list is fetched once it is a day and its own random extra old, but not within
// 15 minutes of a failure. A missing list is fetched at once.
void refreshKnownGames(TrackerCore& core, Instant now, const ServiceClient& client,
                       RandomSource& random, TickResult& outcome) {
    SyncMemo& sync = core.sync;
    const std::optional<Instant>& fetchedAt = core.state.known.fetchedAt;
    if (!sync.knownGamesExtraAge) {
        // The first sync since the start: a saved list already stale waits out its extra too.
        sync.knownGamesExtraAge = randomBelow(random, kKnownGamesSpread);
        if (fetchedAt && !isRecent(*fetchedAt, now, kKnownGamesMaxAge)) {
            sync.nextKnownGamesAt = std::max(sync.nextKnownGamesAt, now + *sync.knownGamesExtraAge);
        }
    }
    if ((fetchedAt && isRecent(*fetchedAt, now, kKnownGamesMaxAge + *sync.knownGamesExtraAge)) ||
        now < sync.nextKnownGamesAt) {
        return;
    }
    ServiceResult<KnownGames> known = fetchKnownGames(client);
    if (!known) {
        if (known.error().endedByCutoff()) {
            return; // nothing the service did: asked again at the next tick
        }
        sync.nextKnownGamesAt = now + kKnownGamesRetry;
        outcome.unauthorized = outcome.unauthorized || known.error().isUnauthorized();
        return;
    }
    core.state.known = Known{known->version, std::move(known->games), now};
    sync.knownGamesExtraAge = randomBelow(random, kKnownGamesSpread);
    outcome.changed = true;
}

} // namespace

Instant uploadBackoff(std::uint32_t failures) {
    const Instant delay = kUploadBackoffBase << std::min(failures, kUploadBackoffMaxShift);
    return std::min(delay, kUploadBackoffMax);
}

Instant heartbeatRetrySpread(std::uint32_t failures) {
    const std::uint32_t doublings = std::min(std::max(failures, 1U) - 1, 8U);
    return std::min(kHeartbeatRetrySpread << doublings, kHeartbeatRetrySpreadMax);
}

TickResult serviceSync(TrackerCore& core, Instant now, const ServiceClient& client,
                       RandomSource& random) {
    TickResult outcome;
    if (!heartbeat(core, now, client, random, outcome) || !upload(core, now, client, outcome)) {
        outcome.unauthorized = true;
        return outcome;
    }
    refreshKnownGames(core, now, client, random, outcome);
    return outcome;
}

} // namespace playtally
