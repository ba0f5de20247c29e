#pragma once
// The three calls a paired PC makes with its device token: what is being played now
// (heartbeat), finished sessions and the service's verdict on each (upload), and the games the
// service recognises by executable name (known games). Each sends exactly one request and
// changes nothing itself; the sync scheduler decides when to call and what to do with answers.

#include "api/service_client.h"
#include "state/state_model.h"

#include <span>
#include <string>
#include <vector>

namespace playtally {

// Game titles on the wire are cut to this many characters.
inline constexpr std::size_t kWireTitleChars = 200;

// One game being played, as the heartbeat writes it.
struct HeartbeatGame {
    std::string startedAt; // formatRfc3339 of the open session's firstSeen
    std::string store;
    std::string storeGameId;
    std::string title; // first 200 characters
    bool operator==(const HeartbeatGame&) const = default;
};
HeartbeatGame heartbeatGameOf(const OpenSession& session);

// One finished session, as the upload writes it.
struct SessionUpload {
    std::string clientSessionId;
    std::string endedAt;
    std::string startedAt;
    std::string store;
    std::string storeGameId;
    std::string title; // first 200 characters
    bool operator==(const SessionUpload&) const = default;
};
SessionUpload sessionUploadOf(const FinishedSession& session);

enum class ResultStatus { logged, unmatched, invalid };

struct SessionResult {
    std::string clientSessionId;
    ResultStatus status = ResultStatus::logged;
    bool operator==(const SessionResult&) const = default;
};

struct KnownGames {
    std::uint32_t version = 0;
    std::vector<KnownGame> games;
    bool operator==(const KnownGames&) const = default;
};

// The request bodies, compact with keys in byte-wise order: {"running":[...]} and
// {"sessions":[...]}.
std::string heartbeatBody(std::span<const HeartbeatGame> games);
std::string uploadBody(std::span<const SessionUpload> sessions);

// Success: whether the service tracks the first game of the list ("tracked", false if absent).
ServiceResult<bool> sendHeartbeat(const ServiceClient& client,
                                  std::span<const HeartbeatGame> games);

// At most 50 sessions per call. Success: the verdicts, in the service's order.
ServiceResult<std::vector<SessionResult>> uploadSessions(const ServiceClient& client,
                                                         std::span<const SessionUpload> sessions);

ServiceResult<KnownGames> fetchKnownGames(const ServiceClient& client);

} // namespace playtally
