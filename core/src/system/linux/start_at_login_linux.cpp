#include "system/start_at_login.h"

#include "state/state_storage.h"
#include "system/start_at_login_xdg.h"
#include "text/utf.h"

namespace playtally {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> executablePath() {
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return toValidUtf8(path.string());
}

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart: the folder the state file lives beside.
XdgAutostartEntry systemEntry() {
    const auto config = systemStateStorage().appDataFolder();
    if (!config) {
        return XdgAutostartEntry(std::nullopt);
    }
    return XdgAutostartEntry(fs::path(*config) / "autostart");
}

} // namespace

std::optional<std::string> startCommand() {
    const auto path = executablePath();
    if (!path) {
        return std::nullopt;
    }
    return execStartCommand(*path);
}

bool isStartAtLoginEnabled() {
    XdgAutostartEntry entry = systemEntry();
    return isStartAtLoginEnabled(entry);
}

bool setStartAtLogin(bool enabled) {
    XdgAutostartEntry entry = systemEntry();
    return setStartAtLogin(entry, enabled, startCommand());
}

void repairStartAtLogin() {
    XdgAutostartEntry entry = systemEntry();
    repairStartAtLogin(entry, startCommand());
}

} // namespace playtally
