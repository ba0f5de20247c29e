#pragma once
// Data that is reachable only with its lock held, and a lock order the compiler checks.
//
// A `Guarded<T>` hides its value; `lock()` returns a `Locked` view that holds the mutex for as
// long as it lives and is the only way to the value. The order is written in the types: a
// `Guarded<T, Earlier>` is taken after the lock `Earlier` (and so after every lock before that).
// Holding two at once means handing the view of the one already held to the later one's `lock`,
// `later.lock(earlierView)`; handing it a view of itself, of a later lock or of a lock outside
// its chain does not compile. A plain `lock()` says "this thread holds no other guarded lock",
// which types cannot see, so debug builds check it, and that a handed view is the innermost held.
// A lock that code at any depth reaches (a log file, a pool of connections) is `Guarded<T,
// TakenLast>`: taken last, with any other guarded locks held or none, and no guarded lock is taken
// while it is held, which debug builds check too.
// A view made inside a range-for's range expression ends before the loop body runs: name the view
// first, then loop over `*view`.
// A view can also wait on a condition variable for its value to reach a state, letting the lock
// go while it waits, as `std::condition_variable::wait_for` does.

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

namespace playtally {

template <class T, class Earlier = void> class Guarded;

// The place in the order of a lock taken after every other: `Guarded<T, TakenLast>`.
struct TakenLast {};

namespace detail {

// Whether `Guard` (a lock, or the end of a chain) is a lock taken last.
template <class Guard> constexpr bool isTakenLast() {
    if constexpr (std::is_void_v<Guard> || std::is_same_v<Guard, TakenLast>)
        return false;
    else
        return std::is_same_v<typename Guard::Earlier, TakenLast>;
}

// Whether the order puts the lock `Held` before the lock `Guard`.
template <class Held, class Guard> constexpr bool takenBefore() {
    using Previous = typename Guard::Earlier;
    if constexpr (std::is_void_v<Previous> || std::is_same_v<Previous, TakenLast>)
        return false;
    else
        return std::is_same_v<Held, Previous> || takenBefore<Held, Previous>();
}

// The innermost guarded lock this thread holds, for the debug check of the order.
inline thread_local const void* innermostHeld = nullptr;
// Whether this thread holds a lock taken last, which no guarded lock may follow.
inline thread_local bool lastHeld = false;

} // namespace detail

// The value of a `Guard` with its lock held, until the view goes out of scope. Neither copied nor
// moved, so it never outlives the scope that took the lock.
template <class Guard> class Locked {
public:
    using Value = typename Guard::Value;

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() {
        detail::innermostHeld = outer_;
        if constexpr (kTakenLast)
            detail::lastHeld = false;
    }

    Value& operator*() const { return value_; }
    Value* operator->() const { return &value_; }

    // Waits until `done(value)` holds or `timeout` has passed, without the lock while it waits;
    // true when `done` holds. Whoever changes what `done` reads notifies `signal` after letting
    // go of its own view.
    template <class Rep, class Period, class Done>
    bool waitFor(std::condition_variable& signal, std::chrono::duration<Rep, Period> timeout,
                 Done done) const {
        return signal.wait_for(lock_, timeout, [&] { return done(value_); });
    }

private:
    friend Guard;
    static constexpr bool kTakenLast = detail::isTakenLast<Guard>();

    Locked(std::mutex& mutex, Value& value, const void* outer)
        : outer_(checkedOuter(outer)), lock_(mutex), value_(value) {
        detail::innermostHeld = this;
        if constexpr (kTakenLast)
            detail::lastHeld = true;
    }

    // Checked before the mutex is taken, so that a misuse stops here rather than deadlocking.
    static const void* checkedOuter(const void* outer) {
        assert(detail::innermostHeld == outer && !detail::lastHeld &&
               "guarded locks taken out of order");
        return outer;
    }

    const void* outer_;
    // Mutable so that a const view, as views are usually held, can wait.
    mutable std::unique_lock<std::mutex> lock_;
    Value& value_;
};

template <class T, class EarlierLock> class Guarded {
    static_assert(!detail::isTakenLast<EarlierLock>(), "no lock comes after one taken last");

public:
    using Value = T;
    using Earlier = EarlierLock;

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // With no other guarded lock held by this thread; for a lock taken last, with any.
    [[nodiscard]] Locked<Guarded> lock() {
        if constexpr (detail::isTakenLast<Guarded>())
            return Locked<Guarded>(mutex_, value_, detail::innermostHeld);
        else
            return Locked<Guarded>(mutex_, value_, nullptr);
    }

    // While holding `held`, a lock the order puts before this one.
    template <class Held>
    requires(detail::takenBefore<Held, Guarded>())
        [[nodiscard]] Locked<Guarded> lock(const Locked<Held>& held) {
        return Locked<Guarded>(mutex_, value_, &held);
    }

private:
    std::mutex mutex_;
    T value_;
};

} // namespace playtally
