#include "system/program_names.h"

#include <algorithm>

namespace playtally {

const std::array<std::string_view, 20> launcherNames{
    // The tracker's own executable names, so that it never offers itself.
    "playtally.exe",
    "playtally-desktop.exe",
    "steam.exe",
    "steamwebhelper.exe",
    "epicgameslauncher.exe",
    "galaxyclient.exe",
    "battle.net.exe",
    "riotclientservices.exe",
    "riotclientux.exe",
    "leagueclient.exe",
    "leagueclientux.exe",
    "hyp.exe",
    "eadesktop.exe",
    "upc.exe",
    "discord.exe",
    "chrome.exe",
    "msedge.exe",
    "firefox.exe",
    "spotify.exe",
    "obs64.exe",
};

const std::array<std::string_view, 15> helperNames{
    "unitycrashhandler64.exe",
    "unitycrashhandler32.exe",
    "crashreportclient.exe",
    "crashpad_handler.exe",
    "easyanticheat_setup.exe",
    "easyanticheat_eos_setup.exe",
    "vc_redist.x64.exe",
    "vc_redist.x86.exe",
    "vcredist_x64.exe",
    "vcredist_x86.exe",
    "dxsetup.exe",
    "dxwebsetup.exe",
    "ue4prereqsetup_x64.exe",
    "ueprereqsetup_x64.exe",
    "unins000.exe",
};

bool isLauncherName(std::string_view lowerFileName) {
    return std::ranges::find(launcherNames, lowerFileName) != launcherNames.end();
}

bool isHelperName(std::string_view lowerFileName) {
    return std::ranges::find(helperNames, lowerFileName) != helperNames.end();
}

} // namespace playtally
