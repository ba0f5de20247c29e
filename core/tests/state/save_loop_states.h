#pragma once
// The two states the kill test's helper saves in turn.

#include "state/state_model.h"
#include "state_samples.h"

namespace playtally::test_support {

inline State killTestState(bool large) {
    State state = richState();
    const std::size_t sessions = large ? 400 : 3;
    for (std::size_t i = 0; i < sessions; ++i) {
        state.queue.push_back(FinishedSession{std::string(32, 'a'), steamKey(std::to_string(i)),
                                              "Queued game " + std::to_string(i), 1'700'000'000'000,
                                              1'700'000'600'000});
    }
    return state;
}

} // namespace playtally::test_support
