#pragma once
// The user's own secret store, holding one secret per (service name, user name): the Windows
// Credential Manager, or the Secret Service on Linux desktops. There is deliberately no file
// fallback: a secret that can't be kept safely is kept in memory only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

struct CredentialName {
    std::string service;
    std::string user;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret as UTF-8 (possibly empty); none when the entry is missing, its secret is not
    // valid text, or the store can't be reached.
    virtual std::optional<std::string> read(const CredentialName& name) = 0;

    // Creates or overwrites the entry. False when the store can't be reached or refuses.
    virtual bool write(const CredentialName& name, std::string_view secret) = 0;

    // True when an entry was deleted; false when there was none or the store failed.
    virtual bool remove(const CredentialName& name) = 0;
};

// The platform's store.
std::unique_ptr<CredentialStore> makeCredentialStore();

} // namespace playtally
