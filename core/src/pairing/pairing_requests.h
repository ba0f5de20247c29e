#pragma once
// The two requests of a pairing run: ask the service for a code, then poll whether the user has
// entered it. Neither carries a device token.

#include "api/service_client.h"

#include <string>
#include <string_view>
#include <variant>

namespace playtally {

// The service's answer to a pairing start. The secret proves to the service that the poller is
// the PC that started this pairing: it is sent in the poll's body and nowhere else.
struct PairStart {
    std::string pairingId;
    std::string code;
    std::string secret;
    std::string expiresAt; // RFC 3339, as received
    // The answer's Date header as received: the service's clock when it answered, against which
    // expiresAt is measured. Empty when the answer had none.
    std::string answeredAt;

    bool operator==(const PairStart&) const = default;
};

// What one poll means.
struct CollectOutcome {
    struct Approved {
        std::string token;
        bool operator==(const Approved&) const = default;
    };
    struct Pending {
        bool operator==(const Pending&) const = default;
    };
    // The code ran out (410 with "PAIRING_EXPIRED").
    struct CodeExpired {
        bool operator==(const CodeExpired&) const = default;
    };
    // The service no longer knows this pairing (404, or any other 410).
    struct Gone {
        bool operator==(const Gone&) const = default;
    };

    std::variant<Approved, Pending, CodeExpired, Gone> kind;

    bool operator==(const CollectOutcome&) const = default;
};

// POST /devices/pair/start with {"deviceName": ...}.
ServiceResult<PairStart> requestPairingCode(const ServiceClient& client,
                                            std::string_view deviceName);

// POST /devices/pair/<id>/collect with {"secret": ...}. The id comes from the service, so it is
// percent-encoded before it goes into the address: an id holding "/", "?", "#" or ".." must not
// change which address is called. An ordinary id goes through unchanged.
ServiceResult<CollectOutcome> collectPairing(const ServiceClient& client,
                                             std::string_view pairingId, std::string_view secret);

} // namespace playtally
