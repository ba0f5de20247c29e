#pragma once
// A fleet of simulated PCs, each with its own tracker state, clock phase and play pattern, all
// running the program's own session tick and sync step against one service on a simulated
// clock. A PC ticks 30 seconds after the end of its last tick, from the moment its program
// started, so calls that wait out their time limit stretch its rhythm; its user plays one-hour
// sessions with idle gaps of nine hours on average, so a tenth of the fleet is playing at any
// time.

#include "api/service_client.h"
#include "bench/fleet_service.h"
#include "bench/sim_random.h"
#include "state/state_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playtally::bench {

inline constexpr Instant kTickPeriod = 30'000;
inline constexpr Instant kSessionLength = 3'600'000;
inline constexpr Instant kMeanIdleGap = 9 * kSessionLength;

struct FleetPlan {
    std::size_t pcs = 0;
    // The first simulated instant; a multiple of the tick period.
    Instant start = 0;
    // Each PC's program starts at a random moment within this span after `start`.
    Instant startsWithin = 2 * kTickPeriod;
    // Each PC's saved known-games list was fetched this long before its start, plus a random
    // part of `fetchedSpread`.
    Instant fetchedBefore = 0;
    Instant fetchedSpread = 86'400'000;
    std::uint64_t seed = 1;
    // False hands the sync step a random source with nothing to give: its rules without their
    // random waits, for comparison.
    bool spread = true;
};

class Fleet {
public:
    explicit Fleet(const FleetPlan& plan);

    // Runs every PC's ticks in whole tick periods from the plan's start until `end`, each PC at
    // most once per period, in the order of simulated time as long as no call takes time. Once
    // per fleet.
    void run(Instant end, FleetService& service, const ServiceClient& client);

    // Ticks whose sync step was told the device token is no longer good: none, with this service.
    std::uint64_t unauthorizedTicks() const { return unauthorizedTicks_; }

private:
    struct Play {
        SimRandom random{0};
        Instant nextChange = 0;
        std::uint16_t game = 0;
        bool playing = false;
    };
    struct Pc {
        TrackerCore core;
        Instant nextTick = 0;
        Play play;
    };

    static void advancePlay(Play& play, Instant now);

    Instant start_;
    std::vector<Pc> pcs_;
    std::uint64_t seed_;
    bool spread_;
    std::uint64_t unauthorizedTicks_ = 0;
};

} // namespace playtally::bench
