#pragma once
// The Windows login entry: the value "Playtally" under the user's Run key, and the switch-off
// Windows records for it under StartupApproved\Run when the user turns it off in Task Manager or
// Settings.

#include "system/registry.h"
#include "system/start_at_login.h"

#include <memory>
#include <string_view>

namespace playtally {

inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::string_view kRunValueName = "Playtally";

class RegistryLoginEntry final : public LoginEntry {
public:
    explicit RegistryLoginEntry(Registry& registry) : registry_(registry) {}
    explicit RegistryLoginEntry(std::unique_ptr<Registry> registry)
        : owned_(std::move(registry)), registry_(*owned_) {}

    // "Playtally" in the Run key, read as text; any string type counts.
    std::optional<std::string> command() override;
    // The lowest bit of the StartupApproved value's first byte: 1 is off (0x03, 0x07), 0 is on
    // (0x02, 0x06). A missing key, value or byte is not a switch-off.
    bool switchedOffByUser() override;
    void switchOn(const std::optional<std::string>& command) override;
    void switchOff() override;
    void rewrite(const std::string& command) override;

private:
    std::unique_ptr<Registry> owned_;
    Registry& registry_;
};

} // namespace playtally
