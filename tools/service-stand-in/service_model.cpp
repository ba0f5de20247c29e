#include "service_model.h"

#include "catalogue.h"
#include "platform/rfc3339.h"
#include "text/ascii.h"

#include <algorithm>
#include <charconv>
#include <openssl/rand.h>

namespace playtally::standin {

using nlohmann::json;

namespace {

// Upload calls carry at most this many sessions.
constexpr std::size_t kMaxBatch = 50;
// Search limits the stand-in accepts; the desktop program asks for 12.
constexpr long kMaxSearchLimit = 50;
constexpr long kDefaultSearchLimit = 12;

Answer error(int status, std::string_view code, std::string_view message) {
    return Answer{status, json{{"error", {{"code", code}, {"message", message}}}}.dump()};
}

Answer unauthorized() {
    return error(401, "UNAUTHORIZED", "unknown or revoked device token");
}

Answer ok(const json& body) {
    return Answer{200, body.dump()};
}

std::optional<json> parseObject(std::string_view body) {
    json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    return document;
}

bool hasString(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : raw) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

// Six characters without the ones people mix up (0/O, 1/I).
std::string randomCode() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char raw[6];
    RAND_bytes(raw, sizeof raw);
    std::string code;
    for (const unsigned char b : raw) {
        code.push_back(kAlphabet[b % kAlphabet.size()]);
    }
    return code;
}

std::string typedCode(std::string_view code) {
    std::string kept;
    for (const char c : code) {
        if (isAsciiLetter(c) || isAsciiDigit(c)) {
            kept.push_back(asciiUpper(c));
        }
    }
    return kept;
}

std::string formatTime(ServiceModel::Clock::time_point when) {
    return formatRfc3339(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

bool validStore(const json& value) {
    if (!value.is_string()) {
        return false;
    }
    const auto& store = value.get_ref<const std::string&>();
    return store == "steam" || store == "epic" || store == "gog" || store == "pc";
}

// A game in a heartbeat, or the game part of an uploaded session.
bool validGame(const json& game) {
    return game.is_object() && hasString(game, "startedAt") &&
           parseRfc3339(game["startedAt"].get<std::string>()) && game.contains("store") &&
           validStore(game["store"]) && hasString(game, "storeGameId") && hasString(game, "title");
}

bool validSession(const json& session) {
    if (!validGame(session) || !hasString(session, "endedAt")) {
        return false;
    }
    const auto started = parseRfc3339(session["startedAt"].get<std::string>());
    const auto ended = parseRfc3339(session["endedAt"].get<std::string>());
    return ended && *ended >= *started;
}

} // namespace

ServiceModel::ServiceModel(std::chrono::milliseconds pairingLifetime)
    : records_(Records{.pairingLifetime = pairingLifetime}) {}

ServiceModel::Clock::time_point ServiceModel::nowIn(const Records& records) {
    return Clock::now() + records.clockOffset;
}

ServiceModel::Clock::time_point ServiceModel::now() const {
    return nowIn(*records_.lock());
}

void ServiceModel::setClockOffset(std::chrono::milliseconds offset) {
    records_.lock()->clockOffset = offset;
}

Answer ServiceModel::startPairing(std::string_view body) {
    const auto request = parseObject(body);
    if (!request || !hasString(*request, "deviceName")) {
        return error(400, "BAD_REQUEST", "deviceName is required");
    }
    const auto records = records_.lock();
    Pairing& pairing = records->pairings.emplace_back();
    pairing.id = randomHex(12);
    pairing.code = randomCode();
    pairing.secret = randomHex(32);
    pairing.deviceName = (*request)["deviceName"].get<std::string>();
    pairing.expiresAt = nowIn(*records) + records->pairingLifetime;
    return ok({{"pairingId", pairing.id},
               {"code", pairing.code},
               {"secret", pairing.secret},
               {"expiresAt", formatTime(pairing.expiresAt)}});
}

Answer ServiceModel::collectPairing(std::string_view pairingId, std::string_view body) {
    const auto request = parseObject(body);
    const auto records = records_.lock();
    const auto pairing = std::find_if(records->pairings.begin(), records->pairings.end(),
                                      [&](const Pairing& p) { return p.id == pairingId; });
    if (pairing == records->pairings.end()) {
        return error(404, "PAIRING_NOT_FOUND", "no such pairing");
    }
    if (!request || !hasString(*request, "secret")) {
        return error(400, "BAD_REQUEST", "secret is required");
    }
    if ((*request)["secret"].get<std::string>() != pairing->secret) {
        return error(403, "BAD_SECRET", "this pairing was started elsewhere");
    }
    switch (pairing->stage) {
    case Pairing::Stage::collected:
        return error(410, "PAIRING_USED", "the device token was already handed over");
    case Pairing::Stage::approved:
        pairing->stage = Pairing::Stage::collected;
        return ok({{"status", "approved"}, {"deviceToken", pairing->deviceToken}});
    case Pairing::Stage::pending:
        break;
    }
    if (nowIn(*records) >= pairing->expiresAt) {
        return error(410, "PAIRING_EXPIRED", "the code has expired");
    }
    return ok({{"status", "pending"}});
}

template <class Handle>
Answer ServiceModel::asDevice(std::string_view authorization, std::string_view body,
                              Handle handle) {
    const std::optional<json> request = parseObject(body);
    const auto records = records_.lock();
    Device* device = deviceFor(*records, authorization);
    if (device == nullptr) {
        return unauthorized();
    }
    return handle(*records, *device, request);
}

Answer ServiceModel::heartbeat(std::string_view authorization, std::string_view body) {
    return asDevice(authorization, body,
                    [](Records& /*records*/, Device& device, const std::optional<json>& request) {
                        return heartbeatOf(device, request);
                    });
}

Answer ServiceModel::heartbeatOf(Device& device, const std::optional<json>& request) {
    if (!request || !request->contains("running") || !(*request)["running"].is_array() ||
        !std::all_of((*request)["running"].begin(), (*request)["running"].end(), validGame)) {
        return error(400, "BAD_REQUEST", "running must list games");
    }
    const json& running = (*request)["running"];
    device.heartbeats += 1;
    device.playing.clear();
    for (const json& game : running) {
        device.playing.push_back(game["title"].get<std::string>());
    }
    const bool tracked =
        !running.empty() && isTracked(running[0]["store"].get<std::string>(),
                                      running[0]["storeGameId"].get<std::string>());
    return ok({{"tracked", tracked}});
}

Answer ServiceModel::uploadSessions(std::string_view authorization, std::string_view body) {
    return asDevice(authorization, body,
                    [](Records& records, Device& device, const std::optional<json>& request) {
                        return uploadOf(records, device, request);
                    });
}

Answer ServiceModel::uploadOf(Records& records, Device& device,
                              const std::optional<json>& request) {
    if (!request || !request->contains("sessions") || !(*request)["sessions"].is_array()) {
        return error(400, "BAD_REQUEST", "sessions must be a list");
    }
    const json& sessions = (*request)["sessions"];
    if (sessions.size() > kMaxBatch) {
        return error(400, "TOO_MANY_SESSIONS", "at most 50 sessions per call");
    }
    const bool everyOneNamed = std::all_of(sessions.begin(), sessions.end(), [](const json& s) {
        return s.is_object() && hasString(s, "clientSessionId") &&
               !s["clientSessionId"].get_ref<const std::string&>().empty();
    });
    if (!everyOneNamed) {
        return error(400, "BAD_REQUEST", "every session needs a clientSessionId");
    }

    json results = json::array();
    for (const json& session : sessions) {
        const std::string id = session["clientSessionId"].get<std::string>();
        records.received[id] += 1;
        std::string status;
        if (records.logged.contains(id)) {
            status = "logged"; // a repeat: answered the same, never counted twice
        } else if (!validSession(session)) {
            status = "invalid";
        } else if (!isTracked(session["store"].get<std::string>(),
                              session["storeGameId"].get<std::string>())) {
            status = "unmatched";
        } else {
            records.logged.emplace(id, LoggedSession{id, session["store"], session["storeGameId"],
                                                     session["title"], session["startedAt"],
                                                     session["endedAt"]});
            device.loggedIds.push_back(id);
            status = "logged";
        }
        results.push_back({{"clientSessionId", id}, {"status", status}});
    }
    return ok({{"results", results}});
}

Answer ServiceModel::knownGames(std::string_view authorization) {
    return asDevice(authorization, "", [](Records&, Device&, const std::optional<json>&) {
        return knownGamesAnswer();
    });
}

Answer ServiceModel::knownGamesAnswer() {
    json games = json::array();
    for (const CatalogueGame& game : catalogue()) {
        if (!game.exe.empty()) {
            games.push_back({{"gameId", game.igdbId}, {"title", game.title}, {"exe", game.exe}});
        }
    }
    return ok({{"version", kKnownGamesVersion}, {"games", games}});
}

Answer ServiceModel::searchGames(std::string_view query, std::string_view limitText) {
    long limit = kDefaultSearchLimit;
    if (!limitText.empty()) {
        const auto [end, failed] =
            std::from_chars(limitText.data(), limitText.data() + limitText.size(), limit);
        if (failed != std::errc() || end != limitText.data() + limitText.size() || limit < 1 ||
            limit > kMaxSearchLimit) {
            return error(400, "BAD_LIMIT", "limit must be between 1 and 50");
        }
    }
    json games = json::array();
    if (!query.empty()) {
        for (const CatalogueGame* game : searchCatalogue(query, static_cast<std::size_t>(limit))) {
            json hit = {{"igdbId", game->igdbId}, {"title", game->title}};
            if (game->year) {
                hit["year"] = *game->year;
            }
            if (game->coverUrl) {
                hit["coverUrl"] = *game->coverUrl;
            }
            games.push_back(std::move(hit));
        }
    }
    return ok({{"games", games}});
}

std::optional<std::string> ServiceModel::approvePairing(std::string_view code) {
    const auto records = records_.lock();
    Pairing* pairing = pairingByCode(*records, code);
    if (pairing == nullptr || nowIn(*records) >= pairing->expiresAt) {
        return std::nullopt;
    }
    pairing->deviceToken = newDevice(*records, pairing->deviceName);
    pairing->stage = Pairing::Stage::approved;
    return pairing->deviceToken;
}

bool ServiceModel::expirePairing(std::string_view code) {
    const auto records = records_.lock();
    Pairing* pairing = pairingByCode(*records, code);
    if (pairing == nullptr) {
        return false;
    }
    pairing->expiresAt = nowIn(*records) - std::chrono::milliseconds(1);
    return true;
}

std::string ServiceModel::addDevice(std::string name) {
    const auto records = records_.lock();
    return newDevice(*records, std::move(name));
}

std::size_t ServiceModel::revokeTokens(std::optional<std::string_view> token) {
    const auto records = records_.lock();
    std::size_t revoked = 0;
    for (Device& device : records->devices) {
        if (!device.revoked && (!token || device.token == *token)) {
            device.revoked = true;
            ++revoked;
        }
    }
    return revoked;
}

void ServiceModel::setPairingLifetime(std::chrono::milliseconds lifetime) {
    const auto records = records_.lock();
    records->pairingLifetime = lifetime;
}

std::vector<PairingView> ServiceModel::pairings() const {
    const auto records = records_.lock();
    std::vector<PairingView> views;
    const auto now = nowIn(*records);
    for (const Pairing& p : records->pairings) {
        std::string state = p.stage == Pairing::Stage::approved    ? "approved"
                            : p.stage == Pairing::Stage::collected ? "collected"
                            : now >= p.expiresAt                   ? "expired"
                                                                   : "pending";
        views.push_back({p.id, p.code, p.deviceName, std::move(state)});
    }
    return views;
}

std::vector<DeviceView> ServiceModel::devices() const {
    const auto records = records_.lock();
    std::vector<DeviceView> views;
    for (const Device& d : records->devices) {
        DeviceView view{d.name, d.revoked, d.heartbeats, d.playing, {}};
        for (const std::string& id : d.loggedIds) {
            view.sessions.push_back(records->logged.find(id)->second);
        }
        views.push_back(std::move(view));
    }
    return views;
}

std::size_t ServiceModel::timesLogged(std::string_view clientSessionId) const {
    const auto records = records_.lock();
    std::size_t count = 0;
    for (const Device& d : records->devices) {
        count += static_cast<std::size_t>(
            std::count(d.loggedIds.begin(), d.loggedIds.end(), clientSessionId));
    }
    return count;
}

std::size_t ServiceModel::timesReceived(std::string_view clientSessionId) const {
    const auto records = records_.lock();
    const auto found = records->received.find(clientSessionId);
    return found == records->received.end() ? 0 : found->second;
}

std::size_t ServiceModel::loggedCount() const {
    const auto records = records_.lock();
    return records->logged.size();
}

ServiceModel::Device* ServiceModel::deviceFor(Records& records, std::string_view authorization) {
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer)) {
        return nullptr;
    }
    const std::string_view token = authorization.substr(kBearer.size());
    for (Device& device : records.devices) {
        if (!device.revoked && device.token == token) {
            return &device;
        }
    }
    return nullptr;
}

ServiceModel::Pairing* ServiceModel::pairingByCode(Records& records, std::string_view code) {
    const std::string typed = typedCode(code);
    for (Pairing& pairing : records.pairings) {
        if (pairing.code == typed && pairing.stage == Pairing::Stage::pending) {
            return &pairing;
        }
    }
    return nullptr;
}

std::string ServiceModel::newDevice(Records& records, std::string name) {
    Device& device = records.devices.emplace_back();
    device.name = std::move(name);
    device.token = "ptd_" + randomHex(24);
    return device.token;
}

} // namespace playtally::standin
