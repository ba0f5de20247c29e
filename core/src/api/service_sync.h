#pragma once
// The part of every tracker tick that talks to the service: a heartbeat when the set of games
// being played changed or a minute has passed, uploads of the queue in batches of 50 with a
// back-off after failures, and a refresh of the known-games list once a day. It has no thread
// or timer of its own; the caller holds the tracker lock for the whole call.

#include "api/service_client.h"
#include "state/session_tracker.h"
#include "state/state_model.h"

namespace playtally {

// A heartbeat for an unchanged set of games goes out at most this often.
inline constexpr Instant kHeartbeatRepeat = 60'000;
// Sessions per upload call: the most the service takes at once.
inline constexpr std::size_t kUploadBatch = 50;
// Back-off after failed uploads: this base doubled per failure, up to 2^6 and at most 15 min.
inline constexpr Instant kUploadBackoffBase = 30'000;
inline constexpr std::uint32_t kUploadBackoffMaxShift = 6;
inline constexpr Instant kUploadBackoffMax = 900'000;
// The known-games list is refreshed once a day, and retried 15 minutes after a failed fetch.
inline constexpr Instant kKnownGamesMaxAge = 86'400'000;
inline constexpr Instant kKnownGamesRetry = 900'000;

// How long to wait before the next upload after `failures` consecutive failed attempts.
Instant uploadBackoff(std::uint32_t failures);

// One sync step of a tick with a device token held; `client` carries that token.
TickResult serviceSync(TrackerCore& core, Instant now, const ServiceClient& client);

} // namespace playtally
