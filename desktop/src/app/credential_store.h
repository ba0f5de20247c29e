#pragma once
// The user's own secret store, holding one secret per (service name, user name): the Windows
// Credential Manager, or the Secret Service on Linux desktops. There is deliberately no file
// fallback: a secret that can't be kept safely is kept in memory only.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

struct CredentialName {
    std::string service;
    std::string user;
};

// What a read found: the secret as UTF-8 (possibly empty), or none when the entry is missing or
// its secret is not valid text. A store that can't be reached (a keyring that unlocks late at
// sign-in, a Secret Service not yet on the bus) is an error with the reason, for the log: it
// says nothing about whether an entry exists.
using CredentialRead = std::expected<std::optional<std::string>, std::string>;

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual CredentialRead read(const CredentialName& name) = 0;

    // Creates or overwrites the entry. False when the store can't be reached or refuses.
    virtual bool write(const CredentialName& name, std::string_view secret) = 0;

    // True when an entry was deleted; false when there was none or the store failed.
    virtual bool remove(const CredentialName& name) = 0;
};

// The platform's store.
std::unique_ptr<CredentialStore> makeCredentialStore();

} // namespace playtally
