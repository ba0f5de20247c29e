#pragma once
// Reproducible randomness for the fleet benchmark: the same seed gives the same fleet, the same
// play and the same failed calls on every run and machine.

#include <cmath>
#include <cstdint>

namespace playtally::bench {

// SplitMix64's output function: spreads any counter over all 64 bits.
constexpr std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31U);
}

class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15ULL;
        return mix(state_);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11U) * 0x1.0p-53; }
    // Uniform in [0, span).
    std::int64_t below(std::int64_t span) {
        return static_cast<std::int64_t>(unit() * static_cast<double>(span));
    }
    // Exponentially distributed with that mean: the wait for a memoryless event.
    std::int64_t exponential(std::int64_t mean) {
        return static_cast<std::int64_t>(-std::log1p(-unit()) * static_cast<double>(mean));
    }

private:
    std::uint64_t state_;
};

} // namespace playtally::bench
