#include "api/device_endpoints.h"

#include "api/strict_json.h"
#include "platform/rfc3339.h"
#include "text/unicode.h"

namespace playtally {

using nlohmann::json;

namespace {

std::optional<bool> decodeHeartbeatReply(const json& value) {
    RecordReader r(value);
    const bool tracked = r.boolean("tracked", false);
    return r.ok() ? std::optional(tracked) : std::nullopt;
}

std::optional<ResultStatus> parseResultStatus(std::string_view text) {
    if (text == "logged") {
        return ResultStatus::logged;
    }
    if (text == "unmatched") {
        return ResultStatus::unmatched;
    }
    if (text == "invalid") {
        return ResultStatus::invalid;
    }
    return std::nullopt;
}

std::optional<SessionResult> decodeSessionResult(const json& value) {
    RecordReader r(value);
    std::string id = r.string("clientSessionId");
    const std::optional<ResultStatus> status = parseResultStatus(r.string("status"));
    if (!r.ok() || !status) {
        return std::nullopt;
    }
    return SessionResult{std::move(id), *status};
}

std::optional<std::vector<SessionResult>> decodeUploadReply(const json& value) {
    RecordReader r(value);
    auto results = decodeList<SessionResult>(r.array("results"), decodeSessionResult);
    return r.ok() ? results : std::nullopt;
}

std::optional<KnownGame> decodeKnownGame(const json& value) {
    RecordReader r(value);
    KnownGame game{r.unsignedInt("gameId"), r.string("title"), r.stringList("exe")};
    return r.ok() ? std::optional(std::move(game)) : std::nullopt;
}

std::optional<KnownGames> decodeKnownGames(const json& value) {
    RecordReader r(value);
    const auto version = static_cast<std::uint32_t>(r.unsignedInt("version", UINT32_MAX));
    auto games = decodeList<KnownGame>(r.array("games"), decodeKnownGame);
    if (!r.ok() || !games) {
        return std::nullopt;
    }
    return KnownGames{version, std::move(*games)};
}

} // namespace

HeartbeatGame heartbeatGameOf(const OpenSession& session) {
    return HeartbeatGame{formatRfc3339(session.firstSeen),
                         std::string(storeName(session.key.store)), session.key.storeGameId,
                         firstChars(session.title, kWireTitleChars)};
}

SessionUpload sessionUploadOf(const FinishedSession& session) {
    return SessionUpload{
        session.clientSessionId,          formatRfc3339(session.endedAt),
        formatRfc3339(session.startedAt), std::string(storeName(session.key.store)),
        session.key.storeGameId,          firstChars(session.title, kWireTitleChars)};
}

std::string heartbeatBody(std::span<const HeartbeatGame> games) {
    json running = json::array();
    for (const HeartbeatGame& game : games) {
        running.push_back({{"startedAt", game.startedAt},
                           {"store", game.store},
                           {"storeGameId", game.storeGameId},
                           {"title", game.title}});
    }
    return requestBody({{"running", std::move(running)}});
}

std::string uploadBody(std::span<const SessionUpload> sessions) {
    json list = json::array();
    for (const SessionUpload& session : sessions) {
        list.push_back({{"clientSessionId", session.clientSessionId},
                        {"endedAt", session.endedAt},
                        {"startedAt", session.startedAt},
                        {"store", session.store},
                        {"storeGameId", session.storeGameId},
                        {"title", session.title}});
    }
    return requestBody({{"sessions", std::move(list)}});
}

ServiceResult<bool> sendHeartbeat(const ServiceClient& client,
                                  std::span<const HeartbeatGame> games) {
    return client.call("POST", "/device/heartbeat", heartbeatBody(games), CallKind::device,
                       decodeHeartbeatReply);
}

ServiceResult<std::vector<SessionResult>> uploadSessions(const ServiceClient& client,
                                                         std::span<const SessionUpload> sessions) {
    return client.call("POST", "/device/sessions", uploadBody(sessions), CallKind::device,
                       decodeUploadReply);
}

ServiceResult<KnownGames> fetchKnownGames(const ServiceClient& client) {
    return client.call("GET", "/device/known-games", std::nullopt, CallKind::device,
                       decodeKnownGames);
}

} // namespace playtally
