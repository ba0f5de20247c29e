/*
 * Reads and writes the Windows login entry through a Registry for the current user. The Run value
 * named kRunValueName holds the command, and a value of the same name under the StartupApproved
 * key records the user's switch-off. Each method opens its key afresh, so no key handle is kept
 * between calls. A key that can't be opened makes a read answer empty or off, and makes a write do
 * nothing.
 */
#include "system/start_at_login_registry.h"

namespace playtally {

std::optional<std::string> RegistryLoginEntry::command() {
    const auto run = registry_.open(RegistryRoot::currentUser, kRunKeyPath, RegistryAccess::read);
    if (!run) {
        return std::nullopt;
    }
    return readRegistryText(*run, kRunValueName);
}

bool RegistryLoginEntry::switchedOffByUser() {
    const auto approved =
        registry_.open(RegistryRoot::currentUser, kStartupApprovedKeyPath, RegistryAccess::read);
    if (!approved) {
        return false;
    }
    const auto bytes = readRegistryBytes(*approved, kRunValueName);
    // An empty value reads as on, just like a missing one; only the lowest bit of the first byte
    // is looked at.
    return bytes && !bytes->empty() && ((*bytes)[0] & 1) != 0;
}

void RegistryLoginEntry::switchOn(const std::optional<std::string>& command) {
    const auto run = registry_.createOrOpen(RegistryRoot::currentUser, kRunKeyPath);
    if (!run) {
        return;
    }
    // With no command, the Run value keeps whatever it already holds, and only the user's
    // switch-off is cleared.
    if (command) {
        run->setString(kRunValueName, *command);
    }
    // Switching on here overrides an earlier switch-off in Windows' own settings.
    if (const auto approved = registry_.open(RegistryRoot::currentUser, kStartupApprovedKeyPath,
                                             RegistryAccess::setValue)) {
        approved->deleteValue(kRunValueName);
    }
}

void RegistryLoginEntry::switchOff() {
    if (const auto run = registry_.createOrOpen(RegistryRoot::currentUser, kRunKeyPath)) {
        run->deleteValue(kRunValueName);
    }
}

void RegistryLoginEntry::rewrite(const std::string& command) {
    if (const auto run = registry_.createOrOpen(RegistryRoot::currentUser, kRunKeyPath)) {
        run->setString(kRunValueName, command);
    }
}

} // namespace playtally
