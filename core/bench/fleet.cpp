#include "bench/fleet.h"

#include "api/service_sync.h"
#include "state/random_source.h"
#include "state/session_tracker.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace playtally::bench {

namespace {

constexpr std::size_t kGames = 64;
// A tenth of the fleet plays at any moment: one hour of play for nine idle.
constexpr double kPlayingShare = 0.1;

// The games the fleet plays, as the play matcher would hand them to the tick.
const std::array<InstalledGame, kGames>& games() {
    static const auto table = [] {
        std::array<InstalledGame, kGames> made;
        for (std::size_t i = 0; i < kGames; ++i) {
            made[i] =
                InstalledGame{GameKey{Store::steam, std::to_string(200'000 + i)},
                              "Fleet Game " + std::to_string(i), "C:\\Games\\" + std::to_string(i)};
        }
        return made;
    }();
    return table;
}

// Random bytes from the simulation's own generator: session ids as unique as the system's, and
// spreads as even, but repeatable.
class SimIdSource final : public RandomSource {
public:
    explicit SimIdSource(std::uint64_t seed) : random_(seed) {}
    bool fill(std::span<std::uint8_t> bytes) override {
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random_.next());
        }
        return true;
    }

private:
    SimRandom random_;
};

// The saved list every PC starts with: the same games the service hands out.
Known savedKnownList(Instant fetchedAt) {
    return Known{7,
                 {KnownGame{1001, "Known Game One", {"one.exe"}},
                  KnownGame{1002, "Known Game Two", {"two.exe", "two-launcher.exe"}}},
                 fetchedAt};
}

// A source with nothing to give.
class DrySource final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> /*bytes*/) override { return false; }
};

} // namespace

Fleet::Fleet(const FleetPlan& plan) : start_(plan.start), seed_(plan.seed), spread_(plan.spread) {
    SimRandom random(plan.seed);
    pcs_.resize(plan.pcs);
    for (Pc& pc : pcs_) {
        const Instant firstTick = plan.start + random.below(plan.startsWithin);
        pc.nextTick = firstTick;
        pc.core.state.known =
            savedKnownList(firstTick - plan.fetchedBefore - random.below(plan.fetchedSpread));
        pc.play.random = SimRandom(random.next());
        // The user's day is already under way: playing, with part of the hour left, or idle.
        pc.play.playing = random.unit() < kPlayingShare;
        pc.play.game = static_cast<std::uint16_t>(random.below(kGames));
        pc.play.nextChange = firstTick + (pc.play.playing ? random.below(kSessionLength)
                                                          : random.exponential(kMeanIdleGap));
    }
    // In the order their first ticks come within a period, so that the service sees time go on.
    std::stable_sort(pcs_.begin(), pcs_.end(), [this](const Pc& a, const Pc& b) {
        return (a.nextTick - start_) % kTickPeriod < (b.nextTick - start_) % kTickPeriod;
    });
}

void Fleet::advancePlay(Play& play, Instant now) {
    while (now >= play.nextChange) {
        play.playing = !play.playing;
        if (play.playing) {
            play.game = static_cast<std::uint16_t>(play.random.below(kGames));
            play.nextChange += kSessionLength;
        } else {
            play.nextChange += play.random.exponential(kMeanIdleGap);
        }
    }
}

void Fleet::run(Instant end, FleetService& service, const ServiceClient& client) {
    // The program's one random source: session ids and the sync's spreads.
    SimIdSource random(mix(seed_));
    DrySource dry;
    RandomSource& syncRandom = spread_ ? static_cast<RandomSource&>(random) : dry;
    const SyncStep sync = [&client, &syncRandom](TrackerCore& core, Instant now) {
        return serviceSync(core, now, client, syncRandom);
    };
    for (Instant period = start_; period < end; period += kTickPeriod) {
        for (Pc& pc : pcs_) {
            const Instant now = pc.nextTick;
            if (now >= period + kTickPeriod) {
                continue;
            }
            service.setNow(now);
            advancePlay(pc.play, now);
            const std::span<const InstalledGame> matched =
                pc.play.playing ? std::span(&games()[pc.play.game], 1)
                                : std::span<const InstalledGame>{};
            unauthorizedTicks_ += tick(pc.core, now, matched, sync, random).unauthorized ? 1 : 0;
            // The loop waits 30 s from the end of its tick.
            pc.nextTick = service.now() + kTickPeriod;
        }
    }
}

} // namespace playtally::bench
