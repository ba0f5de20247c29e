#pragma once
// The part of every tracker tick that talks to the service: a heartbeat when the set of games
// being played changed or a minute has passed, uploads of the queue in batches of 50 with a
// back-off after failures, and a refresh of the known-games list once a day. It has no thread
// or timer of its own. Each step takes what it sends from the tracker's core, makes its call
// with the core let go, and then applies the answer to the core as it is by then: so that a
// caller can let others at the tracker while a call waits on the network.
//
// Whatever a whole fleet of PCs could do at the same moment is spread at random: the retry of a
// failed heartbeat, and the daily refresh of the list. Without it, the PCs that failed together
// during an outage all come back in the same half minute when it ends, and a fleet started on
// the same morning asks for the list in the same minutes every day.

#include "api/service_client.h"
#include "state/random_source.h"
#include "state/session_tracker.h"
#include "state/state_model.h"

#include <functional>

namespace playtally {

// A heartbeat for an unchanged set of games goes out at most this often.
inline constexpr Instant kHeartbeatRepeat = 60'000;
// After a failed heartbeat the next one waits a random time below this span, doubled for each
// further failure in a row up to the largest: PCs that failed together come back spread over
// the next ticks, and an outage sees fewer tries than the steady rate of heartbeats. Three
// minutes, not one: in an outage's first minute the retries come on top of the heartbeats still
// due, at 1.5 times the steady rate with one minute, 1.4 with two when calls hang for 20 s.
inline constexpr Instant kHeartbeatRetrySpread = 180'000;
inline constexpr Instant kHeartbeatRetrySpreadMax = 360'000;
// Sessions per upload call: the most the service takes at once.
inline constexpr std::size_t kUploadBatch = 50;
// Back-off after failed uploads: this base doubled per failure, up to 2^6 and at most 15 min.
inline constexpr Instant kUploadBackoffBase = 30'000;
inline constexpr std::uint32_t kUploadBackoffMaxShift = 6;
inline constexpr Instant kUploadBackoffMax = 900'000;
// The known-games list is refreshed once a day, and retried 15 minutes after a failed fetch.
inline constexpr Instant kKnownGamesMaxAge = 86'400'000;
inline constexpr Instant kKnownGamesRetry = 900'000;
// Each list may grow older than a day by a random time below this span, drawn when it is
// fetched; a saved list already stale at the start is fetched at a random moment within it.
inline constexpr Instant kKnownGamesSpread = 3'600'000;

// How long to wait before the next upload after `failures` consecutive failed attempts.
Instant uploadBackoff(std::uint32_t failures);

// The span of the random wait before the next heartbeat after `failures` failed in a row.
Instant heartbeatRetrySpread(std::uint32_t failures);

// How the sync reaches the tracker's core: only inside `withCore`, never across a call.
class TrackerAccess {
public:
    virtual ~TrackerAccess() = default;

    // Runs `work` on the core, which nobody else changes meanwhile; `work` answers whether it
    // changed the state. False, with `work` not run, when this sync's answers no longer belong
    // to the core (the device was disconnected or paired again since the sync began).
    virtual bool withCore(const std::function<bool(TrackerCore&)>& work) = 0;
};

// One sync step of a tick with a device token held; `client` carries that token. A call that
// the program cut off ends the step: no further call is made in it. The waits that spread a
// fleet's calls are drawn from `random`; a source with no bytes to give leaves them at zero,
// which is the rule without its spread.
TickResult serviceSync(TrackerAccess& tracker, Instant now, const ServiceClient& client,
                       RandomSource& random);

// The same on a core the caller holds throughout.
TickResult serviceSync(TrackerCore& core, Instant now, const ServiceClient& client,
                       RandomSource& random);

} // namespace playtally
