#pragma once
// The tracker loop's wake channel: an unbounded channel of empty messages. Each message sent
// makes the loop start one more tick at once, so n wakes during a tick give n further ticks.

#include "locking/guarded.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>

namespace playtally {

class WakeChannel {
public:
    // Never blocks.
    void send() {
        ++*pending_.lock();
        ready_.notify_one();
    }

    // Takes one message, or returns after `timeout` on the monotonic clock when none comes.
    // True when a message was taken.
    bool waitFor(std::chrono::milliseconds timeout) {
        const auto pending = pending_.lock();
        if (!pending.waitFor(ready_, timeout, [](std::uint64_t count) { return count > 0; }))
            return false;
        --*pending;
        return true;
    }

private:
    // Messages sent and not yet taken; its lock is held alone.
    Guarded<std::uint64_t> pending_;
    std::condition_variable ready_;
};

} // namespace playtally
