/*
 * Keeps the device token in the credential store under a name that includes the base URL. Each
 * function reads, writes or deletes that single entry.
 */
#include "app/device_token_store.h"

namespace playtally {

CredentialName deviceTokenCredential(std::string_view baseUrl) {
    return {"Playtally Desktop", "device-token@" + std::string(baseUrl)};
}

TokenLookup loadDeviceToken(CredentialStore& store, std::string_view baseUrl) {
    CredentialRead token = store.read(deviceTokenCredential(baseUrl));
    // A stored empty secret counts as no token. A missing entry or a store error passes through
    // unchanged.
    if (token && *token && (*token)->empty()) {
        return std::nullopt;
    }
    return token;
}

std::expected<void, std::string> storeDeviceToken(CredentialStore& store, std::string_view baseUrl,
                                                  std::string_view token) {
    if (!store.write(deviceTokenCredential(baseUrl), token))
        return std::unexpected("couldn't store the device token; it lasts until the app quits");
    return {};
}

void deleteDeviceToken(CredentialStore& store, std::string_view baseUrl) {
    // The result of remove is dropped, so a missing entry and a failing store look the same.
    store.remove(deviceTokenCredential(baseUrl));
}

} // namespace playtally
