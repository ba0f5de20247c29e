#pragma once
// What the pairing tests stand a run on: a clock that never waits, and a stand-in for the
// app-wide record that writes down every side effect of a run in the order it happened.

#include "api/service_client.h"
#include "app/pairing_worker.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace playtally {

// Each sleep moves the time on at once and may run a hook, which is where tests do what a user
// would do meanwhile (enter the code, ask for a new one).
class FakePairingClock final : public PairingClock {
public:
    static constexpr std::int64_t kStart = 1709316000000; // 2024-03-01T18:00:00Z

    std::int64_t time = kStart; // the wall clock, which a test may also set
    std::chrono::steady_clock::time_point monotonic;
    int sleeps = 0;
    std::function<void()> duringSleep;

    std::int64_t now() override { return time; }
    std::chrono::steady_clock::time_point monotonicNow() override { return monotonic; }
    void sleepFor(std::chrono::milliseconds duration) override {
        time += duration.count();
        monotonic += duration;
        ++sleeps;
        if (duringSleep) {
            duringSleep();
        }
    }
};

class RecordingApp {
public:
    explicit RecordingApp(std::function<ServiceClient()> makeClient)
        : context{.pairing = pairing,
                  .tokenSlot = slot,
                  .startAtLoginFlag = startAtLogin,
                  .deviceNames = names,
                  .clock = clock,
                  .makeClient = std::move(makeClient),
                  .storeToken =
                      [this](const std::string& token) {
                          stored.push_back(token);
                          events.push_back("store " + token);
                      },
                  .switchStartAtLoginOn =
                      [this] {
                          events.push_back("start at login on");
                          return true;
                      },
                  .wakeTracker =
                      [this] {
                          events.push_back("wake, slot " + slot.get().value_or("empty") + ", " +
                                           std::string(statusName(pairing.state())));
                      },
                  .publishStatus =
                      [this] {
                          published.push_back(pairing.state());
                          events.push_back("publish " + std::string(statusName(published.back())));
                      },
                  .startThread =
                      [this](std::function<void()> body) {
                          threads.push_back(std::move(body));
                          return threadsStart;
                      }} {}
    RecordingApp(const RecordingApp&) = delete;
    RecordingApp& operator=(const RecordingApp&) = delete;

    SharedPairing pairing;
    DeviceTokenSlot slot;
    std::atomic<bool> startAtLogin{false};
    FixedDeviceNameSource names;
    FakePairingClock clock;

    std::vector<std::string> events;            // side effects in the order they happened
    std::vector<PairingState> published;        // the state at each publication
    std::vector<std::string> stored;            // tokens handed to the credential store
    std::vector<std::function<void()>> threads; // runs started, for the test to run
    bool threadsStart = true;

    PairingContext context;
};

// Readable test failures.
inline void PrintTo(const PairingState& state, std::ostream* out) {
    *out << statusName(state);
    if (const auto* w = std::get_if<PairingState::Waiting>(&state.kind)) {
        *out << "(" << w->code << ", " << w->lifetimeSeconds << " s, arrived at "
             << w->arrivedAt.time_since_epoch().count() << (w->offline ? ", offline)" : ")");
    }
    if (const auto* f = std::get_if<PairingState::Failed>(&state.kind)) {
        *out << "(" << f->message << ")";
    }
}

} // namespace playtally
