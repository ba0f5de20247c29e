#pragma once
// The tracker loop's wake channel: an unbounded channel of empty messages. Each message sent
// makes the loop start one more tick at once, so n wakes during a tick give n further ticks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace playtally {

class WakeChannel {
public:
    // Never blocks.
    void send() {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        ready_.notify_one();
    }

    // Takes one message, or returns after `timeout` on the monotonic clock when none comes.
    // True when a message was taken.
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [this] { return pending_ > 0; }))
            return false;
        --pending_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::uint64_t pending_ = 0;
};

} // namespace playtally
