#pragma once
// The order of status publications. The tracker, pairing and event-loop threads each build and
// send snapshots; without an order, one built earlier could reach the tray or the page after a
// newer one and show the past until the next publication.

#include "locking/guarded.h"

#include <atomic>
#include <cstdint>

namespace playtally {

// What the status order's lock guards.
struct StatusDeliveries {
    std::uint64_t newestDelivered = 0;
};
// Taken alone: nothing else is locked while a delivery holds it but the locks ordered after it.
using StatusOrderGuard = Guarded<StatusDeliveries>;
using DeliveringView = Locked<StatusOrderGuard>;

class StatusOrder {
public:
    // The number of a snapshot about to be built. Taken before anything is read, so that a
    // snapshot with a higher number sees every change published before this one was begun.
    std::uint64_t next() { return next_.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Runs `deliver(view)` unless a snapshot with a higher number has been delivered;
    // deliveries run one at a time, each with the view of the order's lock that it holds.
    template <class Deliver> void deliverIfNewest(std::uint64_t number, Deliver deliver) {
        const auto deliveries = deliveries_.lock();
        if (number < deliveries->newestDelivered)
            return;
        deliveries->newestDelivered = number;
        deliver(deliveries);
    }

private:
    std::atomic<std::uint64_t> next_{0};
    StatusOrderGuard deliveries_;
};

} // namespace playtally
