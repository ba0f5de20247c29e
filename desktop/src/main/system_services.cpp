/*
 * Gathers the system's clocks, stores, sources, start-at-login calls and thread starters into one
 * AppServices record for the running program.
 */
#include "main/app_services.h"
#include "main/priority.h"
#include "system/installed_game_readers.h"
#include "system/start_at_login.h"

#include <thread>

namespace playtally {

AppServices systemServices() {
    // The program's one instance of each; they live until the process ends.
    static const auto credentials = makeCredentialStore();
    static const auto deviceNames = makeSystemDeviceNameSource();

    AppServices services;
    services.now = [] {
        using namespace std::chrono;
        // Wall-clock milliseconds since the Unix epoch; monotonicNow uses the steady clock, so
        // intervals are not affected by changes to the system clock.
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    services.monotonicNow = [] { return std::chrono::steady_clock::now(); };
    services.readInstalledGames = [] { return readInstalledGames(); };
    services.makeProcessSource = [] { return makeSystemProcessSource(); };
    services.transport = makeHttpTransport();
    services.credentials = credentials.get();
    services.storage = &systemStateStorage();
    services.random = &systemRandomSource();
    services.zone = &systemLocalZone();
    services.pairingClock = &systemPairingClock();
    services.deviceNames = deviceNames.get();
    services.repairStartAtLogin = [] { repairStartAtLogin(); };
    services.isStartAtLoginEnabled = [] { return isStartAtLoginEnabled(); };
    services.setStartAtLogin = [](bool enabled) { return setStartAtLogin(enabled); };
    services.lowerTrackerPriority = lowerTrackerPriority;
    services.startThread = startNamedThread;
    services.runBlocking = [](std::function<void()> work) {
        // Detached: the caller never waits for the work, and nothing joins the thread.
        std::thread(std::move(work)).detach();
    };
    return services;
}

} // namespace playtally
