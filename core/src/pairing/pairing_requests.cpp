#include "pairing/pairing_requests.h"

#include "api/game_search.h"
#include "api/service_client.h"
#include "api/strict_json.h"
#include "text/unicode.h"

namespace playtally {

using nlohmann::json;

namespace {

std::optional<PairStart> decodePairStart(const json& value, std::string_view date) {
    RecordReader r(value);
    PairStart start{r.string("pairingId"), r.string("code"), r.string("secret"),
                    r.string("expiresAt"), std::string(date)};
    return r.ok() ? std::optional(std::move(start)) : std::nullopt;
}

std::optional<CollectOutcome> decodeCollectReply(const json& value) {
    RecordReader r(value);
    const std::string status = r.string("status");
    std::optional<std::string> token = r.optionalString("deviceToken");
    if (!r.ok()) {
        return std::nullopt;
    }
    // A blank token could authorise nothing, so it is no approval yet.
    if (status == "approved" && token && !trimWhiteSpace(*token).empty()) {
        return CollectOutcome{CollectOutcome::Approved{std::move(*token)}};
    }
    return CollectOutcome{CollectOutcome::Pending{}};
}

// The id as one path segment: unreserved characters kept, every other byte %XX, as for the search
// text. That rule keeps ".", so the ids "." and ".." get their dots written %2E: HTTP clients
// resolve those segments before sending, which would leave this endpoint.
std::string pairingIdSegment(std::string_view pairingId) {
    if (pairingId == ".") {
        return "%2E";
    }
    if (pairingId == "..") {
        return "%2E%2E";
    }
    return encodeQueryValue(pairingId);
}

} // namespace

ServiceResult<PairStart> requestPairingCode(const ServiceClient& client,
                                            std::string_view deviceName) {
    return client.call("POST", "/devices/pair/start", requestBody({{"deviceName", deviceName}}),
                       CallKind::anonymous, decodePairStart);
}

ServiceResult<CollectOutcome> collectPairing(const ServiceClient& client,
                                             std::string_view pairingId, std::string_view secret) {
    auto outcome =
        client.call("POST", "/devices/pair/" + pairingIdSegment(pairingId) + "/collect",
                    requestBody({{"secret", secret}}), CallKind::anonymous, decodeCollectReply);
    if (outcome) {
        return outcome;
    }
    if (const auto* refusal = outcome.error().rejected()) {
        if (refusal->status == 410 && refusal->errorCode == "PAIRING_EXPIRED") {
            return CollectOutcome{CollectOutcome::CodeExpired{}};
        }
        if (refusal->status == 404 || refusal->status == 410) {
            return CollectOutcome{CollectOutcome::Gone{}};
        }
    }
    return outcome;
}

} // namespace playtally
