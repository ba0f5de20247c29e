#pragma once
// Where the current pairing run stands, as the window and the tray see it, and the counter that
// tells a run whether it is still the current one.

#include "locking/guarded.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace playtally {

struct PairingState {
    // No run in progress: before the first, and after a successful one.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // A run has begun and is asking for a code.
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    // A code is shown while the run polls.
    struct Waiting {
        std::string code;
        std::int64_t lifetimeSeconds = 0; // how long the code is honoured from its arrival
        std::chrono::steady_clock::time_point arrivedAt; // monotonic clock, when the code came
        bool offline = false;                            // the latest poll didn't reach the service
        bool operator==(const Waiting&) const = default;
    };
    struct Expired {
        bool operator==(const Expired&) const = default;
    };
    struct Failed {
        std::string message; // says what to do
        bool operator==(const Failed&) const = default;
    };

    std::variant<Idle, Starting, Waiting, Expired, Failed> kind;

    bool operator==(const PairingState&) const = default;
};

// "idle", "starting", "waiting", "expired" or "failed".
std::string_view statusName(const PairingState& state);

// The messages a failed run shows, exactly as the user reads them.
inline constexpr std::string_view kPairingUnreachable =
    "Couldn't reach Playtally. Check your connection and try again.";
inline constexpr std::string_view kPairingNoCode = "Couldn't get a code. Try again in a minute.";
inline constexpr std::string_view kPairingPollRefused = "Something went wrong. Get a new code.";
inline constexpr std::string_view kPairingCodeGone =
    "That code can't be used any more. Get a new one.";

// `PairingState` behind its own lock, with the run counter: each run is identified by the
// counter's value when it began, and only the run whose identity is still the counter's value may
// change the state. The counter moves under the state's lock, so a run that has just been
// superseded can't slip an old value in after the new run's `Starting`. The lock is held alone.
class SharedPairing {
public:
    PairingState state() const { return pairing_.lock()->state; }

    // Starts a new run: the counter goes up by one, the state becomes `Starting`. Returns the
    // new run's identity.
    std::uint64_t beginRun() {
        const auto pairing = pairing_.lock();
        pairing->state = PairingState{PairingState::Starting{}};
        return ++pairing->generation;
    }

    bool isCurrent(std::uint64_t run) const { return generation() == run; }

    // Replaces the state when `run` is still current; false (and nothing changed) otherwise.
    bool setIfCurrent(std::uint64_t run, PairingState state) {
        const auto pairing = pairing_.lock();
        if (pairing->generation != run)
            return false;
        pairing->state = std::move(state);
        return true;
    }

    std::uint64_t generation() const { return pairing_.lock()->generation; }

private:
    // What the pairing lock guards.
    struct Record {
        PairingState state{PairingState::Idle{}};
        std::uint64_t generation = 0;
    };
    // Mutable so that reading, which takes the lock, is a const operation.
    mutable Guarded<Record> pairing_;
};

} // namespace playtally
