// The app's lock order and its guarded records, checked when this file compiles: each pair of
// locks can be held together one way only, and no record is reachable without its lock.

#include "app/shared.h"

namespace playtally {
namespace {

template <class Guard, class Held>
concept LockableWhileHolding = requires(Guard& guard, const Locked<Held>& held) {
    guard.lock(held);
};

static_assert(LockableWhileHolding<TrackerGuard, CatalogGuard>);
static_assert(LockableWhileHolding<PublishedGuard, TrackerGuard>);
static_assert(LockableWhileHolding<PublishedGuard, CatalogGuard>);
static_assert(!LockableWhileHolding<CatalogGuard, TrackerGuard>);
static_assert(!LockableWhileHolding<CatalogGuard, PublishedGuard>);
static_assert(!LockableWhileHolding<TrackerGuard, PublishedGuard>);

// A status delivery refreshes the tray within the status order's lock, never the other way, and
// neither with a lock of the tracker's chain.
static_assert(LockableWhileHolding<TrayGuard, StatusOrderGuard>);
static_assert(!LockableWhileHolding<StatusOrderGuard, TrayGuard>);
static_assert(!LockableWhileHolding<TrayGuard, TrackerGuard>);
static_assert(!LockableWhileHolding<TrackerGuard, StatusOrderGuard>);
static_assert(!LockableWhileHolding<StatusOrderGuard, PublishedGuard>);

// Each record only through its lock; the locked forms show that the names are right.
template <class Record>
concept TrackerReachableUnlocked = requires(Record& shared) {
    shared.tracker->core;
};
template <class Record>
concept PublishedReachableUnlocked = requires(Record& shared) {
    (*shared.published).queue;
};
template <class Record>
concept CatalogReachableUnlocked = requires(Record& shared) {
    shared.catalog->installed();
};
template <class Record>
concept ReachableLocked = requires(Record& shared) {
    shared.tracker.lock()->core;
    (*shared.published.lock()).queue;
    shared.catalog.lock()->installed();
};
static_assert(!TrackerReachableUnlocked<Shared>);
static_assert(!PublishedReachableUnlocked<Shared>);
static_assert(!CatalogReachableUnlocked<Shared>);
static_assert(ReachableLocked<Shared>);

} // namespace
} // namespace playtally
