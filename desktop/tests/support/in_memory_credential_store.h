#pragma once
// A credential store in memory; `available` false behaves like a store that can't be reached,
// and so do the first `unreachableReads` reads (a keyring that unlocks late).

#include "app/credential_store.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace playtally {

class InMemoryCredentialStore final : public CredentialStore {
public:
    bool available = true;
    int unreachableReads = 0;
    int reads = 0;
    std::map<std::pair<std::string, std::string>, std::string> entries;

    CredentialRead read(const CredentialName& name) override {
        ++reads;
        if (unreachableReads > 0) {
            --unreachableReads;
            return std::unexpected("the test's store is unreachable");
        }
        if (!available) {
            return std::unexpected("the test's store is unreachable");
        }
        const auto found = entries.find({name.service, name.user});
        if (found == entries.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    bool write(const CredentialName& name, std::string_view secret) override {
        if (!available) {
            return false;
        }
        entries[{name.service, name.user}] = std::string(secret);
        return true;
    }

    bool remove(const CredentialName& name) override {
        return available && entries.erase({name.service, name.user}) > 0;
    }
};

} // namespace playtally
