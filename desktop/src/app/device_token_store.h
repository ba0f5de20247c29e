#pragma once
// The device token: what makes this PC a paired device. It lives in memory in a
// `DeviceTokenSlot` for everyone to read, and across restarts in the user's credential store
// under a name that includes the service's base URL, so a token from one service is never
// offered to another.

#include "app/credential_store.h"
#include "locking/guarded.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// The token in memory, behind a lock of its own. The lock is held only to read or replace the
// value; nothing else is ever locked or called while it is held.
//
// While the credential store could not be reached at start, the slot awaits the store's answer:
// the PC counts as paired (play is recorded and queued) but no call can be made.
class DeviceTokenSlot {
public:
    std::optional<std::string> get() const { return token_.lock()->token; }
    // A token held, or one the store has yet to hand back.
    bool paired() const {
        const auto held = token_.lock();
        return held->token.has_value() || held->awaitingStore;
    }
    bool awaitingStore() const { return token_.lock()->awaitingStore; }
    void replace(std::optional<std::string> token) {
        const auto held = token_.lock();
        *held = {std::move(token), false};
        changes_.fetch_add(1, std::memory_order_release);
    }
    void awaitStore() {
        const auto held = token_.lock();
        *held = {std::nullopt, true};
        changes_.fetch_add(1, std::memory_order_release);
    }
    // Takes the store's late answer, only while nothing (a disconnect, a new pairing) has
    // replaced the slot's content since `awaitStore`; false when something has.
    bool settleAwaited(std::optional<std::string> token) {
        const auto held = token_.lock();
        if (!held->awaitingStore)
            return false;
        *held = {std::move(token), false};
        changes_.fetch_add(1, std::memory_order_release);
        return true;
    }
    // Empties the slot only while it still holds `token`; false when another token (or none)
    // has taken its place.
    bool clearIfHolds(const std::string& token) {
        const auto held = token_.lock();
        if (held->token != token)
            return false;
        held->token.reset();
        changes_.fetch_add(1, std::memory_order_release);
        return true;
    }
    // How often the slot's token has changed: read without the lock, so that a holder of another
    // lock can tell whether the token it started with is still the one.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

private:
    struct Content {
        std::optional<std::string> token;
        bool awaitingStore = false;
    };
    // Mutable so that reading the token, which takes the lock, is a const operation.
    mutable Guarded<Content> token_;
    std::atomic<std::uint64_t> changes_{0};
};

// Service "Playtally Desktop", user "device-token@" + the base URL.
CredentialName deviceTokenCredential(std::string_view baseUrl);

// The stored token, or none for an empty secret or a missing entry; the store's reason when it
// can't be reached.
using TokenLookup = std::expected<std::optional<std::string>, std::string>;
TokenLookup loadDeviceToken(CredentialStore& store, std::string_view baseUrl);

// Creates or overwrites the entry. On failure the reason, for the caller to report: the token
// then lasts until the app quits.
std::expected<void, std::string> storeDeviceToken(CredentialStore& store, std::string_view baseUrl,
                                                  std::string_view token);

// Deletes the entry; every failure, a missing entry included, is ignored.
void deleteDeviceToken(CredentialStore& store, std::string_view baseUrl);

} // namespace playtally
