#pragma once
// Everything the app asks of the machine, gathered in one place so that tests run the whole app
// (tracker loop, commands, tray, pairing) on fakes: clocks, launchers, processes, the network,
// the credential store, start at login, the state file, randomness and threads.
//
// Ownership: an object the app uses is a reference to one that outlives the app; a behaviour is a
// std::function.

#include "api/http_transport.h"
#include "app/credential_store.h"
#include "app/pairing_worker.h"
#include "app/presence_source.h"
#include "app/work_queue.h"
#include "pairing/device_name.h"
#include "state/installed_game.h"
#include "state/local_zone.h"
#include "state/random_source.h"
#include "state/state_model.h"
#include "state/state_storage.h"
#include "system/final_path.h"
#include "system/process_source.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace playtally {

struct AppServices {
    // Wall clock, milliseconds since 1970.
    std::function<Instant()> now;
    // Monotonic clock, for the ten minutes between index rebuilds.
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;

    // Steam, Epic and GOG, in that order.
    std::function<std::vector<InstalledGame>()> readInstalledGames;
    // Where an install folder really lies (junctions and mapped drives followed); none in tests
    // that do not ask for it.
    FinalPathResolver finalPath = {};
    // A source of this machine's processes. The tracker keeps one for its life; each "Add Game"
    // request makes its own, so the two threads never share one.
    std::function<std::unique_ptr<ProcessSource>()> makeProcessSource;
    // Whether a program path (already trimmed) may be bound: this system's way of naming programs.
    std::function<bool(std::string_view path)> isBindablePath;

    HttpTransport& transport;
    // The game search's calls, apart from the others so that a newer search can end the call of
    // the one before it and nothing else.
    HttpTransport& searchTransport;
    CredentialStore& credentials;
    StateStorage& storage;
    RandomSource& random;
    const LocalZone& zone;
    PairingClock& pairingClock;
    const DeviceNameSource& deviceNames;

    // Start at login; set answers the state read back afterwards.
    std::function<void()> repairStartAtLogin;
    std::function<bool()> isStartAtLoginEnabled;
    std::function<bool(bool enabled)> setStartAtLogin;

    // The input and lock sources, opened while "Don't count time away" is on.
    std::function<std::unique_ptr<PresenceSource>()> makePresenceSource;
    // How long without input makes a player away; shorter only in builds for tests.
    Instant awayAfterMs = kAwayAfterMs;

    // Lowers the process's and the calling thread's scheduling priority.
    std::function<void()> lowerTrackerPriority;
    // Starts a long-lived named thread; false when none could be started.
    std::function<bool(std::string name, std::function<void()> body)> startThread;
    // A queue that runs work off the event-loop thread (commands that need the tracker lock, the
    // game search), named for what it runs.
    std::function<std::unique_ptr<WorkQueue>(std::string name, Backlog backlog)> makeWorkQueue;
};

// The services of this machine.
AppServices systemServices();

} // namespace playtally
