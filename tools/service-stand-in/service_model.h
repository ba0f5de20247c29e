#pragma once
// What the stand-in knows and how it answers, apart from HTTP: pairings with their codes and
// secrets, paired devices with their tokens, the sessions logged per device. Each answer is a
// status and a JSON body, shaped the way the desktop program expects the real service's.

#include "locking/guarded.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::standin {

struct Answer {
    int status = 200;
    std::string body; // JSON
};

struct LoggedSession {
    std::string clientSessionId;
    std::string store;
    std::string storeGameId;
    std::string title;
    std::string startedAt;
    std::string endedAt;
};

struct DeviceView {
    std::string name;
    bool revoked = false;
    std::size_t heartbeats = 0;
    std::vector<std::string> playing; // titles of the last heartbeat
    std::vector<LoggedSession> sessions;
};

struct PairingView {
    std::string pairingId;
    std::string code;
    std::string deviceName;
    std::string state; // "pending", "approved", "collected", "expired"
};

class ServiceModel {
public:
    using Clock = std::chrono::system_clock;

    explicit ServiceModel(std::chrono::milliseconds pairingLifetime);

    // The service's clock: this machine's, moved by the offset set (none at first), as a real
    // service's may be off from the PC's.
    Clock::time_point now() const;
    void setClockOffset(std::chrono::milliseconds offset);

    // The endpoints. `authorization` is the Authorization header as received.
    Answer startPairing(std::string_view body);
    Answer collectPairing(std::string_view pairingId, std::string_view body);
    Answer heartbeat(std::string_view authorization, std::string_view body);
    Answer uploadSessions(std::string_view authorization, std::string_view body);
    Answer knownGames(std::string_view authorization);
    Answer searchGames(std::string_view query, std::string_view limit);

    // What the user does in the app ("Settings → PC tracker") and what tests need besides.
    // Codes are read the way people type them: case and separators don't matter.
    std::optional<std::string> approvePairing(std::string_view code); // the device token
    bool expirePairing(std::string_view code);
    std::string addDevice(std::string name); // a paired device without the pairing dance
    std::size_t revokeTokens(std::optional<std::string_view> token); // all when none given
    void setPairingLifetime(std::chrono::milliseconds lifetime);

    std::vector<PairingView> pairings() const;
    std::vector<DeviceView> devices() const;
    // How many times the session was logged (0 or 1) and how many uploads carried it.
    std::size_t timesLogged(std::string_view clientSessionId) const;
    std::size_t timesReceived(std::string_view clientSessionId) const;
    std::size_t loggedCount() const;

private:
    struct Pairing {
        std::string id;
        std::string code;
        std::string secret;
        std::string deviceName;
        Clock::time_point expiresAt;
        enum class Stage { pending, approved, collected } stage = Stage::pending;
        std::string deviceToken;
    };
    struct Device {
        std::string name;
        std::string token;
        bool revoked = false;
        std::size_t heartbeats = 0;
        std::vector<std::string> playing;
        std::vector<std::string> loggedIds;
    };

    // Everything the model knows, reached only through its lock.
    struct Records {
        std::chrono::milliseconds pairingLifetime{};
        std::chrono::milliseconds clockOffset{};
        std::deque<Pairing> pairings;
        std::deque<Device> devices;
        std::map<std::string, LoggedSession, std::less<>> logged;
        std::map<std::string, std::size_t, std::less<>> received;
    };

    // Runs `handle` (Records&, Device&, the body parsed as an object or nothing) under the lock
    // for the device the Authorization header names; 401 when it names none.
    template <class Handle>
    Answer asDevice(std::string_view authorization, std::string_view body, Handle handle);
    static Answer heartbeatOf(Device& device, const std::optional<nlohmann::json>& request);
    static Answer uploadOf(Records& records, Device& device,
                           const std::optional<nlohmann::json>& request);
    static Answer knownGamesAnswer();
    static Clock::time_point nowIn(const Records& records);
    static Device* deviceFor(Records& records, std::string_view authorization);
    static Pairing* pairingByCode(Records& records, std::string_view code);
    static std::string newDevice(Records& records, std::string name);

    mutable Guarded<Records> records_;
};

} // namespace playtally::standin
