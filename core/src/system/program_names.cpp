/*
 * Holds the lower-case executable names the tracker treats as launchers or helpers, and the two
 * tests that look a file name up in them. Each test first wants an exact byte match. A
 * ProgramNameLists then decides whether a bare name may also match its listed ".exe" form, and
 * which extra launcher names count. Callers must lower-case the name first, since nothing here
 * folds case.
 */
#include "system/program_names.h"

#include <algorithm>
#include <span>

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

const std::array<std::string_view, 30> linuxLauncherNames{
    // The Steam client and the wrappers it starts games through.
    "steam.sh",
    "steam-runtime-launcher-service",
    "steam-runtime-launch-client",
    "pressure-vessel-wrap",
    "reaper",
    "gameoverlayui",
    "fossilize_replay",
    // Other launchers.
    "heroic",
    "legendary",
    "lutris",
    "bottles",
    // Browsers.
    "firefox-esr",
    "firefox-bin",
    "chromium",
    "chromium-browser",
    "google-chrome",
    "google-chrome-stable",
    "brave",
    "brave-browser",
    "vivaldi-bin",
    "opera",
    "microsoft-edge",
    // Chat, music and streaming.
    "slack",
    "telegram-desktop",
    "signal-desktop",
    "element-desktop",
    "teams-for-linux",
    "zoom",
    "vesktop",
    "obs",
};

// No extra launchers: with an empty span the second lookup in isLauncherName finds nothing, so
// Windows names must match exactly.
const ProgramNameLists windowsNameLists{false, {}};
const ProgramNameLists linuxNameLists{true, linuxLauncherNames};

namespace {

// Byte-for-byte comparison only, so "A.EXE" does not match a listed "a.exe".
bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// Whether `name`, or `name` + ".exe" where the lists allow it, is one of `names`.
bool listedAsExe(std::span<const std::string_view> names, std::string_view name,
                 const ProgramNameLists& lists) {
    if (listed(names, name))
        return true;
    constexpr std::string_view exe = ".exe";
    // A name that already ends in ".exe" was covered by the exact lookup, so only bare names go on
    // to the scan.
    return lists.alsoWithoutExe && !name.ends_with(exe) &&
           std::ranges::any_of(names, [&](std::string_view listedName) {
               // The length check limits the match to exactly name + ".exe": "playtally" (9 + 4 =
               // 13) matches "playtally.exe" but not "playtally-desktop.exe" (21), though both
               // start with it.
               return listedName.size() == name.size() + exe.size() &&
                      listedName.starts_with(name) && listedName.ends_with(exe);
           });
}

} // namespace

// The extra launchers are compared only as written, without the ".exe" allowance the shared list
// gets.
bool isLauncherName(std::string_view lowerFileName, const ProgramNameLists& lists) {
    return listedAsExe(launcherNames, lowerFileName, lists) ||
           listed(lists.moreLaunchers, lowerFileName);
}

bool isHelperName(std::string_view lowerFileName, const ProgramNameLists& lists) {
    return listedAsExe(helperNames, lowerFileName, lists);
}

} // namespace playtally
