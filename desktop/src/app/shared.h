#pragma once
// The app-wide record: created once by the setup step and shared by reference among all threads
// until the process ends.
//
// Every lock of the app guards its data in a `Guarded` (see locking/guarded.h), with the order
// written in the types. The catalog, the tracker's record and the published state are taken in
// that order (the guards below); the status order's lock comes before the tray's, which a status
// delivery takes within it (status_order.h, tray_menu.h). The token slot's, the pairing's and the
// wake channel's locks are each held alone, never with another lock; the status builder takes its
// locks one at a time and never the tracker lock, so the window and the tray never wait for a
// tick. A tick's sync lets go of the tracker lock while a call waits (syncWithTrackerFree); only
// the closing tick holds it through its calls.

#include "app/app_services.h"
#include "app/device_token_store.h"
#include "app/pairing_state.h"
#include "app/pairing_worker.h"
#include "app/search_turns.h"
#include "app/status_order.h"
#include "app/time_away_setting.h"
#include "app/tray_menu.h"
#include "app/wake_channel.h"
#include "app/work_queue.h"
#include "locking/guarded.h"
#include "shell/shell.h"
#include "state/session_tracker.h"
#include "state/state_file.h"
#include "state/state_model.h"
#include "system/play_matcher.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace playtally {

// What the tracker lock guards.
struct TrackerRecord {
    TrackerCore core;
    // Set by quitting: the closing tick was the last one.
    bool closed = false;
    StateFile stateFile;
    // A change made outside a tick (a pause from the tray) that no save has written yet; the
    // next tick saves it, even when the tick itself changes nothing.
    bool unsaved = false;
};

// The lock order, each lock naming the one taken before it.
using CatalogGuard = Guarded<GameCatalog>;
using TrackerGuard = Guarded<TrackerRecord, CatalogGuard>;
using PublishedGuard = Guarded<State, TrackerGuard>;
using TrackerView = Locked<TrackerGuard>;

struct Shared {
    Shared(AppServices services, Shell& shell, std::string baseUrl, StateFile stateFile,
           State loaded, std::optional<std::string> token, bool startAtLogin);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Never change after setup.
    const AppServices services;
    Shell& shell;
    const std::string baseUrl;

    CatalogGuard catalog;
    TrackerGuard tracker;
    PublishedGuard published;

    DeviceTokenSlot tokenSlot;
    SharedPairing pairing;
    std::atomic<std::uint64_t> gamesIndexed{0};
    std::atomic<bool> startAtLoginFlag{false};
    TimeAwaySetting timeAway;
    // Set by the first Quit; the ones after it do nothing.
    std::atomic<bool> quitting{false};
    WakeChannel wake;
    StatusOrder statusOrder;
    TrayRefresher tray;
    PairingContext pairingContext;
    SearchTurns searchTurns;

    // Last, so that their threads end before anything their jobs use goes.
    // The commands and tray items that take the tracker lock, one at a time in the order given.
    const std::unique_ptr<WorkQueue> commands;
    // The game search: one call at a time, and only the newest query waits (searchTurns ends
    // the call of the one before it).
    const std::unique_ptr<WorkQueue> searches;
};

// A client of the service over the app's transport, with `token` or none.
ServiceClient serviceClient(const Shared& shared, std::optional<std::string> token);

// A client of the service over the game search's transport, with no token.
ServiceClient searchClient(const Shared& shared);

// The service step of a tick made with `token`, as read from the token slot; empty without one,
// and one that calls nothing while the slot awaits the credential store. It runs within the
// tick, with the tracker lock held throughout.
SyncStep deviceSync(const Shared& shared, std::optional<std::string> token);

// The service step made with `token` after the tick, with the tracker lock free while a call
// waits, so that commands wait only for work in memory and one save. `tokenChanges` is the token
// slot's count of changes read before `token`: once the token changed (a disconnect, a new
// pairing) or the closing tick ran, no answer is applied and no further call made. Each step that
// changed the state publishes it and leaves it unsaved for the caller to save.
TickResult syncWithTrackerFree(Shared& shared, const std::string& token, std::uint64_t tokenChanges,
                               Instant now);

// Sends one message on the wake channel; never blocks.
void wakeTracker(Shared& shared);

// Replaces the published copy of the state with the tracker's, which `tracker` holds locked.
void publishState(Shared& shared, const TrackerView& tracker);

// Writes the tracker's state to the state file; once it is there, nothing is left unsaved.
void saveTrackerState(Shared& shared, const TrackerView& tracker);

} // namespace playtally
