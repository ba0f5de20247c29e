#pragma once
// One pairing run: ask the service for a code, show it, poll every five seconds until the user
// has entered it in the Playtally app, then keep the device token the service hands over.
//
// A run lives on its own thread and owns its code and secret; the secret never leaves the
// worker's memory except in the body of a poll. A newer run silences older ones through the
// generation counter: a superseded run changes nothing, not even with an approval in hand.

#include "app/device_token_store.h"
#include "app/pairing_state.h"
#include "pairing/device_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace playtally {

class ServiceClient;

// Time as a run sees it, so tests go through five-second polls and ten-minute lifetimes at once.
class PairingClock {
public:
    virtual ~PairingClock() = default;
    virtual std::int64_t now() = 0; // wall clock, milliseconds since 1970
    // What a code's countdown runs on: never set, so a corrected wall clock doesn't move it.
    virtual std::chrono::steady_clock::time_point monotonicNow() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock.
PairingClock& systemPairingClock();

// Exactly what a run touches of the app-wide record, and the seams it runs over. Everything
// referenced must outlive every run (the app's record lives until the process ends).
struct PairingContext {
    SharedPairing& pairing;
    DeviceTokenSlot& tokenSlot;
    std::atomic<bool>& startAtLoginFlag;
    const DeviceNameSource& deviceNames;
    PairingClock& clock;
    // A client without a device token for this run.
    std::function<ServiceClient()> makeClient;
    // Keeps the token across restarts; on failure it only writes its line.
    std::function<void(const std::string& token)> storeToken;
    // Switches start at login on and returns whether it is on now.
    std::function<bool()> switchStartAtLoginOn;
    std::function<void()> wakeTracker;
    std::function<void()> publishStatus;
    // Runs the worker on a new thread named "pairing"; false when no thread could be started.
    std::function<bool(std::function<void()>)> startThread;
};

// How often a shown code is polled. The first poll comes one interval after the code arrived.
inline constexpr std::chrono::milliseconds kPollInterval{5'000};

// Starts a new run and returns at once: the state turns `Starting`, the status is published and
// a thread runs `pairingWorker` with the run's identity. Any older run stands down.
void beginPairing(PairingContext& context);

// The body of a run, identified by `run`. Returns when the run ends.
void pairingWorker(PairingContext& context, std::uint64_t run);

} // namespace playtally
