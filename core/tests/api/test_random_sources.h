#pragma once
// Random sources for tests of the sync's spreads: one that hands out the values a test gave it,
// and one that is random but repeats from its seed.

#include "state/random_source.h"

#include <cstdint>
#include <deque>
#include <random>
#include <ranges>

namespace playtally {

// Hands out the values it was given, each as eight big-endian bytes, and then nothing, so a test
// knows every wait the sync draws. With no values it is a source that has nothing to give.
class ScriptedRandom final : public RandomSource {
public:
    ScriptedRandom() = default;
    explicit ScriptedRandom(std::deque<std::uint64_t> values) : values_(std::move(values)) {}

    void push(std::uint64_t value) { values_.push_back(value); }

    bool fill(std::span<std::uint8_t> bytes) override {
        if (values_.empty() || bytes.size() != 8) {
            return false;
        }
        std::uint64_t value = values_.front();
        values_.pop_front();
        for (std::uint8_t& byte : std::views::reverse(bytes)) {
            byte = static_cast<std::uint8_t>(value);
            value >>= 8U;
        }
        return true;
    }

    std::size_t left() const { return values_.size(); }

private:
    std::deque<std::uint64_t> values_;
};

// Uniform bytes from a fixed seed: a failing run repeats.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

    bool fill(std::span<std::uint8_t> bytes) override {
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(engine_());
        }
        return true;
    }

private:
    std::mt19937_64 engine_;
};

} // namespace playtally
