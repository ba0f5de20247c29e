#pragma once
// A pairing clock that never waits: each sleep moves the time on at once and may run a hook,
// which is where tests do what a user would do meanwhile (enter the code, ask for a new one).

#include "main/pairing_worker.h"

#include <functional>
#include <ostream>

namespace playtally {

class FakePairingClock final : public PairingClock {
public:
    static constexpr std::int64_t kStart = 1709316000000; // 2024-03-01T18:00:00Z

    std::int64_t time = kStart;
    int sleeps = 0;
    std::function<void()> duringSleep;

    std::int64_t now() override { return time; }
    void sleepFor(std::chrono::milliseconds duration) override {
        time += duration.count();
        ++sleeps;
        if (duringSleep) {
            duringSleep();
        }
    }
};

// Readable test failures.
inline void PrintTo(const PairingState& state, std::ostream* out) {
    *out << statusName(state);
    if (const auto* w = std::get_if<PairingState::Waiting>(&state.kind)) {
        *out << "(" << w->code << ", " << w->expiresAt << ", " << w->receivedAt
             << (w->offline ? ", offline)" : ")");
    }
    if (const auto* f = std::get_if<PairingState::Failed>(&state.kind)) {
        *out << "(" << f->message << ")";
    }
}

} // namespace playtally
