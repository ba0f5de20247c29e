#include "api/service_sync.h"

#include "api/device_endpoints.h"

#include <algorithm>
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

bool heartbeatDue(const std::vector<GameKey>& keys, const SyncMemo& sync, Instant now) {
    if (keys.empty()) {
        return !sync.lastHeartbeatGames.empty();
    }
    const bool sameGames = keys == sync.lastHeartbeatGames;
    return !(sameGames && sync.lastHeartbeatAt &&
             isRecent(*sync.lastHeartbeatAt, now, kHeartbeatRepeat));
}

// The counted games go out when they changed or a minute has passed since the last heartbeat.
// Returns false when the service refused the token.
bool heartbeat(TrackerCore& core, Instant now, const ServiceClient& client, TickResult& outcome) {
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
        // Rejected and Transient record nothing: the same rule finds the heartbeat due again.
        return !tracked.error().isUnauthorized();
    }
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

// The known-games list is fetched once it is a day old, but not within 15 minutes of a failure.
void refreshKnownGames(TrackerCore& core, Instant now, const ServiceClient& client,
                       TickResult& outcome) {
    const std::optional<Instant>& fetchedAt = core.state.known.fetchedAt;
    if ((fetchedAt && isRecent(*fetchedAt, now, kKnownGamesMaxAge)) ||
        now < core.sync.nextKnownGamesAt) {
        return;
    }
    ServiceResult<KnownGames> known = fetchKnownGames(client);
    if (!known) {
        if (known.error().endedByCutoff()) {
            return; // nothing the service did: asked again at the next tick
        }
        core.sync.nextKnownGamesAt = now + kKnownGamesRetry;
        outcome.unauthorized = outcome.unauthorized || known.error().isUnauthorized();
        return;
    }
    core.state.known = Known{known->version, std::move(known->games), now};
    outcome.changed = true;
}

} // namespace

Instant uploadBackoff(std::uint32_t failures) {
    const Instant delay = kUploadBackoffBase << std::min(failures, kUploadBackoffMaxShift);
    return std::min(delay, kUploadBackoffMax);
}

TickResult serviceSync(TrackerCore& core, Instant now, const ServiceClient& client) {
    TickResult outcome;
    if (!heartbeat(core, now, client, outcome) || !upload(core, now, client, outcome)) {
        outcome.unauthorized = true;
        return outcome;
    }
    refreshKnownGames(core, now, client, outcome);
    return outcome;
}

} // namespace playtally
