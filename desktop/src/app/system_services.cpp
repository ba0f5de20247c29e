/*
 * Fills the AppServices record with this machine's implementations. The transports, credential
 * store and device-name source are function-local statics, made on the first call and kept until
 * the process ends; the record holds references to them, so a second call hands out the same
 * instances.
 */
#include "app/app_services.h"
#include "app/named_thread.h"
#include "app/priority.h"
#include "platform/wall_clock.h"
#include "system/bindable_path.h"
#include "system/final_path.h"
#include "system/final_path_remote.h"
#include "system/installed_game_readers.h"
#include "system/start_at_login.h"

namespace playtally {

AppServices systemServices() {
    // The program's one instance of each; they live until the process ends.
    static const auto transport = makeHttpTransport();
    // A separate instance from the app's transport, because SearchTurns ends calls on it and must
    // not end the tracker's or pairing's calls.
    static const auto searchTransport = makeHttpTransport();
    static const auto credentials = makeCredentialStore();
    static const auto deviceNames = makeSystemDeviceNameSource();

    // The factory members make a new object on each call, for example a new presence source each
    // time makePresenceSource runs.
    return AppServices{
        .now = wallClockMillis,
        .monotonicNow = [] { return std::chrono::steady_clock::now(); },
        .readInstalledGames = [] { return readInstalledGames(); },
        .finalPath = remoteAwareFinalPaths(systemFinalPath, systemFolderIsRemote),
        .makeProcessSource = [] { return makeSystemProcessSource(); },
        .isBindablePath = isBindablePath,
        .transport = *transport,
        .searchTransport = *searchTransport,
        .credentials = *credentials,
        .storage = systemStateStorage(),
        .random = systemRandomSource(),
        .zone = systemLocalZone(),
        .pairingClock = systemPairingClock(),
        .deviceNames = *deviceNames,
        .repairStartAtLogin = [] { repairStartAtLogin(); },
        .isStartAtLoginEnabled = [] { return isStartAtLoginEnabled(); },
        .setStartAtLogin = [](bool enabled) { return setStartAtLogin(enabled); },
        .makePresenceSource = [] { return makeSystemPresenceSource(); },
        .lowerTrackerPriority = lowerTrackerPriority,
        .startThread = startNamedThread,
        .makeWorkQueue = makeThreadWorkQueue,
    };
}

} // namespace playtally
