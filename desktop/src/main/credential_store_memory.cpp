/*
 * Keeps credentials in a map keyed by service and user; while `available` is false, reads find
 * nothing and writes and removals report failure.
 */
#include "main/credential_store.h"

namespace playtally {

std::optional<std::string> InMemoryCredentialStore::read(const CredentialName& name) {
    if (!available) {
        return std::nullopt;
    }
    const auto found = entries.find({name.service, name.user});
    if (found == entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool InMemoryCredentialStore::write(const CredentialName& name, std::string_view secret) {
    if (!available) {
        return false;
    }
    // Writing an existing name replaces its secret.
    entries[{name.service, name.user}] = std::string(secret);
    return true;
}

bool InMemoryCredentialStore::remove(const CredentialName& name) {
    // True only when an entry existed and was erased; a missing name gives false.
    return available && entries.erase({name.service, name.user}) > 0;
}

} // namespace playtally
