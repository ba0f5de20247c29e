#pragma once
// The order of status publications. The tracker, pairing and event-loop threads each build and
// send snapshots; without an order, one built earlier could reach the tray or the page after a
// newer one and show the past until the next publication.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace playtally {

class StatusOrder {
public:
    // The number of a snapshot about to be built. Taken before anything is read, so that a
    // snapshot with a higher number sees every change published before this one was begun.
    std::uint64_t next() { return next_.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Runs `deliver` unless a snapshot with a higher number has been delivered; deliveries run
    // one at a time. Nothing else is locked while this lock is held but what `deliver` takes.
    template <class Deliver> void deliverIfNewest(std::uint64_t number, Deliver deliver) {
        std::lock_guard lock(mutex_);
        if (number < newestDelivered_)
            return;
        newestDelivered_ = number;
        deliver();
    }

private:
    std::atomic<std::uint64_t> next_{0};
    std::mutex mutex_;
    std::uint64_t newestDelivered_ = 0;
};

} // namespace playtally
