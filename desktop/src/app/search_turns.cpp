#include "app/search_turns.h"

#include <chrono>

namespace playtally {

using Clock = std::chrono::steady_clock;

std::uint64_t SearchTurns::take() {
    const auto turns = turns_.lock();
    transport_.endCallsBy(Clock::now());
    return ++turns->newest;
}

bool SearchTurns::begin(std::uint64_t turn) {
    // Under the lock, so that a newer turn taken right after this still ends this call.
    const auto turns = turns_.lock();
    if (turns->ended || turns->newest != turn)
        return false;
    transport_.endCallsBy(Clock::time_point::max());
    return true;
}

bool SearchTurns::isNewest(std::uint64_t turn) const {
    const auto turns = turns_.lock();
    return !turns->ended && turns->newest == turn;
}

void SearchTurns::endAll() {
    const auto turns = turns_.lock();
    turns->ended = true;
    transport_.endCallsBy(Clock::now());
}

} // namespace playtally
