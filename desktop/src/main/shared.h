#pragma once
// The app-wide record: created once by the setup step and shared by reference among all threads
// until the process ends.
//
// Lock order, the only one the program uses:
//   catalogLock  before  trackerLock  before  publishedLock.
// The token slot's lock and the pairing lock are each held alone, never with another lock; the
// status builder takes its locks one at a time and never the tracker lock, so the window and the
// tray never wait for a tick (whose sync step holds the tracker lock through network calls).

#include "main/app_services.h"
#include "main/device_token_store.h"
#include "main/pairing_state.h"
#include "main/pairing_worker.h"
#include "main/tray_menu.h"
#include "main/wake_channel.h"
#include "shell/shell.h"
#include "state/state_model.h"
#include "system/play_matcher.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace playtally {

struct Shared {
    Shared(AppServices services, Shell& shell, std::string baseUrl, std::string stateFilePath,
           State loaded, std::optional<std::string> token, bool startAtLogin);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Never change after setup.
    const AppServices services;
    Shell& shell;
    const std::string baseUrl;
    const std::string stateFilePath;

    std::mutex catalogLock;
    GameCatalog catalog;

    std::mutex trackerLock;
    TrackerCore core;
    // Set under the tracker lock by quitting: the closing tick was the last one.
    bool closed = false;

    std::mutex publishedLock;
    State published;

    DeviceTokenSlot tokenSlot;
    SharedPairing pairing;
    std::atomic<std::uint64_t> gamesIndexed{0};
    std::atomic<bool> startAtLoginFlag{false};
    WakeChannel wake;
    TrayRefresher tray;
    PairingContext pairingContext;
};

// A service client for the token held now, or none when unpaired.
std::optional<ServiceClient> deviceClient(const Shared& shared);

// Sends one message on the wake channel; never blocks.
void wakeTracker(Shared& shared);

// With the tracker lock held: replaces the published copy of the state.
void publishState(Shared& shared);

} // namespace playtally
