/*
 * Builds the command that starts the tracker at login from the running binary's path, read through
 * the /proc/self/exe link, and places the login entry in an autostart folder inside the state
 * storage's app data folder.
 */
#include "state/state_storage.h"
#include "system/start_at_login.h"
#include "system/start_at_login_xdg.h"
#include "text/utf.h"

namespace playtally {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> executablePath() {
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    // Whether the link target still names a file goes to executablePathFromLink together with the
    // link text; an error from exists leaves this false.
    const bool namesAFile = fs::exists(link, error);
    return toValidUtf8(executablePathFromLink(link.string(), namesAFile));
}

} // namespace

std::optional<std::string> startCommand() {
    const auto path = executablePath();
    if (!path) {
        return std::nullopt;
    }
    return execStartCommand(*path);
}

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart: beside the tracker's own config folder.
std::unique_ptr<LoginEntry> systemLoginEntry() {
    const auto config = systemStateStorage().appDataFolder();
    // Without an app data folder the entry is still built, only with no folder.
    if (!config) {
        return std::make_unique<XdgAutostartEntry>(std::nullopt);
    }
    return std::make_unique<XdgAutostartEntry>(fs::path(*config) / "autostart");
}

} // namespace playtally
