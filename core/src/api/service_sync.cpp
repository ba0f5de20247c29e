#include "api/service_sync.h"

#include "api/device_endpoints.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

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

// How a step ended: whether the sync goes on to the next one.
enum class StepEnd {
    goOn,
    // The program cut the call off, or the answers no longer belong to the core: no further call.
    stopped,
    // The service refused the token.
    unauthorized,
};

// What a heartbeat carries, read from the open sessions.
struct HeartbeatPlan {
    bool due = false;
    std::vector<HeartbeatGame> games;
    std::vector<GameKey> keys;
    // The first counted game, whose tracked verdict the answer gives.
    std::optional<std::pair<GameKey, std::string>> first;
};

HeartbeatPlan planHeartbeat(const TrackerCore& core, Instant now) {
    HeartbeatPlan plan;
    for (const OpenSession& session : core.state.tracker.open) {
        if (!session.started) {
            continue;
        }
        plan.games.push_back(heartbeatGameOf(session));
        plan.keys.push_back(session.key);
        if (!plan.first) {
            plan.first.emplace(session.key, session.title);
        }
    }
    plan.due = heartbeatDue(plan.keys, core.sync, now);
    return plan;
}

// The counted games go out when they changed or a minute has passed since the last heartbeat.
StepEnd heartbeat(TrackerAccess& tracker, Instant now, const ServiceClient& client,
                  RandomSource& random, TickResult& outcome) {
    HeartbeatPlan plan;
    if (!tracker.withCore([&](TrackerCore& core) {
            plan = planHeartbeat(core, now);
            return false;
        })) {
        return StepEnd::stopped;
    }
    if (!plan.due) {
        return StepEnd::goOn;
    }
    const ServiceResult<bool> tracked = sendHeartbeat(client, plan.games);
    if (!tracked && tracked.error().endedByCutoff()) {
        return StepEnd::stopped; // the program ended the call, not the service: nothing to note
    }
    if (!tracked) {
        if (!tracker.withCore([&](TrackerCore& core) {
                noteFailedHeartbeat(core.sync, now, random);
                return false;
            })) {
            return StepEnd::stopped;
        }
        return tracked.error().isUnauthorized() ? StepEnd::unauthorized : StepEnd::goOn;
    }
    bool noted = false;
    const bool applied = tracker.withCore([&](TrackerCore& core) {
        core.sync.heartbeatFailures = 0;
        core.sync.heartbeatFailedAt.reset();
        core.sync.lastHeartbeatAt = now;
        core.sync.lastHeartbeatGames = std::move(plan.keys);
        if (plan.first) {
            const auto& [key, title] = *plan.first;
            noted = *tracked ? clearNotTracked(core.state, key)
                             : noteNotTracked(core.state, key, title);
        }
        return noted;
    });
    if (!applied) {
        return StepEnd::stopped;
    }
    outcome.changed = outcome.changed || noted;
    return StepEnd::goOn;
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

// The next batch of the queue when an upload is due, empty otherwise.
struct UploadBatch {
    std::vector<SessionUpload> sessions;
    std::vector<std::string> ids;
};

UploadBatch nextBatch(const TrackerCore& core, Instant now) {
    UploadBatch batch;
    const State& state = core.state;
    if (state.queue.empty() || now < core.sync.nextUploadAt) {
        return batch;
    }
    const std::size_t count = std::min(kUploadBatch, state.queue.size());
    for (std::size_t i = 0; i < count; ++i) {
        batch.sessions.push_back(sessionUploadOf(state.queue[i]));
        batch.ids.push_back(state.queue[i].clientSessionId);
    }
    return batch;
}

// The queue goes up in batches while the answers settle something and no back-off is running.
// Each answer is applied to the queue as it is by then: entries are found by their ids, so one
// that left the queue meanwhile is skipped.
StepEnd upload(TrackerAccess& tracker, Instant now, const ServiceClient& client,
               TickResult& outcome) {
    for (;;) {
        UploadBatch batch;
        if (!tracker.withCore([&](TrackerCore& core) {
                batch = nextBatch(core, now);
                return false;
            })) {
            return StepEnd::stopped;
        }
        if (batch.ids.empty()) {
            return StepEnd::goOn;
        }

        const auto results = uploadSessions(client, batch.sessions);
        if (results) {
            bool settled = false;
            if (!tracker.withCore([&](TrackerCore& core) {
                    core.sync.uploadFailures = 0;
                    settled = applyResults(core.state, *results);
                    return settled;
                })) {
                return StepEnd::stopped;
            }
            if (!settled) {
                return StepEnd::goOn; // nothing settled: the same batch goes again on a later tick
            }
            outcome.changed = true;
            continue;
        }
        if (results.error().endedByCutoff()) {
            return StepEnd::stopped; // the program ended the call, not the service: no back-off
        }
        if (results.error().rejected() != nullptr) {
            if (!tracker.withCore([&](TrackerCore& core) {
                    dropRefusedBatch(core.state, batch.ids);
                    return true;
                })) {
                return StepEnd::stopped;
            }
            outcome.changed = true;
            continue;
        }
        if (!tracker.withCore([&](TrackerCore& core) {
                if (core.sync.uploadFailures < UINT32_MAX) {
                    ++core.sync.uploadFailures;
                }
                core.sync.nextUploadAt = now + uploadBackoff(core.sync.uploadFailures);
                return false;
            })) {
            return StepEnd::stopped;
        }
        return results.error().isUnauthorized() ? StepEnd::unauthorized : StepEnd::goOn;
    }
}

// Whether the known-games list is to be fetched: once it is a day and its own random extra old,
// but not within 15 minutes of a failure. A missing list is fetched at once.
bool knownGamesDue(TrackerCore& core, Instant now, RandomSource& random) {
    SyncMemo& sync = core.sync;
    const std::optional<Instant>& fetchedAt = core.state.known.fetchedAt;
    if (!sync.knownGamesExtraAge) {
        // The first sync since the start: a saved list already stale waits out its extra too.
        sync.knownGamesExtraAge = randomBelow(random, kKnownGamesSpread);
        if (fetchedAt && !isRecent(*fetchedAt, now, kKnownGamesMaxAge)) {
            sync.nextKnownGamesAt = std::max(sync.nextKnownGamesAt, now + *sync.knownGamesExtraAge);
        }
    }
    return !(fetchedAt &&
             isRecent(*fetchedAt, now, kKnownGamesMaxAge + *sync.knownGamesExtraAge)) &&
           now >= sync.nextKnownGamesAt;
}

void refreshKnownGames(TrackerAccess& tracker, Instant now, const ServiceClient& client,
                       RandomSource& random, TickResult& outcome) {
    bool due = false;
    if (!tracker.withCore([&](TrackerCore& core) {
            due = knownGamesDue(core, now, random);
            return false;
        }) ||
        !due) {
        return;
    }
    ServiceResult<KnownGames> known = fetchKnownGames(client);
    if (!known && known.error().endedByCutoff()) {
        return; // nothing the service did: asked again at the next tick
    }
    const bool applied = tracker.withCore([&](TrackerCore& core) {
        if (!known) {
            core.sync.nextKnownGamesAt = now + kKnownGamesRetry;
            return false;
        }
        core.state.known = Known{known->version, std::move(known->games), now};
        core.sync.knownGamesExtraAge = randomBelow(random, kKnownGamesSpread);
        return true;
    });
    if (!applied) {
        return;
    }
    if (known) {
        outcome.changed = true;
    } else {
        outcome.unauthorized = outcome.unauthorized || known.error().isUnauthorized();
    }
}

// A core the caller holds for the whole sync.
class HeldCore final : public TrackerAccess {
public:
    explicit HeldCore(TrackerCore& core) : core_(core) {}

    bool withCore(const std::function<bool(TrackerCore&)>& work) override {
        work(core_);
        return true;
    }

private:
    TrackerCore& core_;
};

} // namespace

Instant uploadBackoff(std::uint32_t failures) {
    const Instant delay = kUploadBackoffBase << std::min(failures, kUploadBackoffMaxShift);
    return std::min(delay, kUploadBackoffMax);
}

Instant heartbeatRetrySpread(std::uint32_t failures) {
    const std::uint32_t doublings = std::min(std::max(failures, 1U) - 1, 8U);
    return std::min(kHeartbeatRetrySpread << doublings, kHeartbeatRetrySpreadMax);
}

TickResult serviceSync(TrackerAccess& tracker, Instant now, const ServiceClient& client,
                       RandomSource& random) {
    TickResult outcome;
    StepEnd end = heartbeat(tracker, now, client, random, outcome);
    if (end == StepEnd::goOn) {
        end = upload(tracker, now, client, outcome);
    }
    switch (end) {
    case StepEnd::goOn:
        refreshKnownGames(tracker, now, client, random, outcome);
        break;
    case StepEnd::stopped:
        break;
    case StepEnd::unauthorized:
        outcome.unauthorized = true;
        break;
    }
    return outcome;
}

TickResult serviceSync(TrackerCore& core, Instant now, const ServiceClient& client,
                       RandomSource& random) {
    HeldCore held(core);
    return serviceSync(held, now, client, random);
}

} // namespace playtally
