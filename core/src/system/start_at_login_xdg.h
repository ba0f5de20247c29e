#pragma once
// The Linux login entry: an XDG autostart file. Its Exec line is the command; Hidden=true, or
// X-GNOME-Autostart-enabled=false (what GNOME's and other desktops' startup settings write when
// the user turns an entry off), is the user's switch-off.

#include "system/start_at_login.h"

#include <filesystem>
#include <optional>

namespace playtally {

inline constexpr std::string_view kAutostartFileName = "playtally.desktop";

class XdgAutostartEntry final : public LoginEntry {
public:
    // `autostartFolder` is $XDG_CONFIG_HOME/autostart; none when no config folder can be found,
    // which leaves start at login off.
    explicit XdgAutostartEntry(std::optional<std::filesystem::path> autostartFolder)
        : folder_(std::move(autostartFolder)) {}

    std::optional<std::string> command() override;
    bool switchedOffByUser() override;
    void switchOn(const std::optional<std::string>& command) override;
    // Removes the file: it holds nothing but our entry.
    void switchOff() override;
    void rewrite(const std::string& command) override;

private:
    std::optional<std::filesystem::path> file() const;

    std::optional<std::filesystem::path> folder_;
};

} // namespace playtally
