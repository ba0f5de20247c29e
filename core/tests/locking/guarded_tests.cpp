#include "locking/guarded.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace playtally {
namespace {

// A chain of three locks, and one outside it.
using First = Guarded<int>;
using Second = Guarded<std::string, First>;
using Third = Guarded<std::vector<int>, Second>;
using Unrelated = Guarded<int>;
// Two locks taken after any other.
using Last = Guarded<int, TakenLast>;
using OtherLast = Guarded<int, TakenLast>;

template <class Guard, class Held>
concept LockableWhileHolding = requires(Guard& guard, const Locked<Held>& held) {
    guard.lock(held);
};

// The order: a lock is taken only after the locks its chain puts before it.
static_assert(LockableWhileHolding<Second, First>);
static_assert(LockableWhileHolding<Third, Second>);
static_assert(LockableWhileHolding<Third, First>, "the order is transitive");
static_assert(!LockableWhileHolding<First, Second>, "an earlier lock after a later one");
static_assert(!LockableWhileHolding<Second, Third>, "an earlier lock after a later one");
static_assert(!LockableWhileHolding<First, Third>, "an earlier lock after a later one");
static_assert(!LockableWhileHolding<Second, Second>, "the same lock twice");
static_assert(!LockableWhileHolding<First, Unrelated>, "locks of different chains");
static_assert(!LockableWhileHolding<Unrelated, First>, "locks of different chains");
static_assert(!LockableWhileHolding<First, Last>, "a lock after one taken last");
static_assert(!LockableWhileHolding<Last, First>, "a lock taken last needs no held view");

// The value: only a view reaches it, and a view never leaves the scope that took the lock.
template <class T>
concept Dereferenceable = requires(T& t) {
    *t;
};
template <class T>
concept HasArrow = requires(T& t) {
    t.operator->();
};
template <class T>
concept ValueReachableByName = requires(T& t) {
    t.value_;
};
struct PlainValue {
    int value_ = 0;
};
static_assert(Dereferenceable<Locked<First>> && HasArrow<Locked<First>>);
static_assert(ValueReachableByName<PlainValue>);
static_assert(!Dereferenceable<First>);
static_assert(!HasArrow<First>);
static_assert(!ValueReachableByName<First>);
static_assert(!std::is_convertible_v<First&, int&>);
static_assert(!std::is_copy_constructible_v<Locked<First>>);
static_assert(!std::is_move_constructible_v<Locked<First>>);
static_assert(!std::is_copy_constructible_v<First>);

TEST(Guarded, views_in_order_reach_each_value) {
    First first(1);
    Second second("a");
    Third third;
    {
        const auto one = first.lock();
        const auto two = second.lock(one);
        const auto three = third.lock(two);
        three->push_back(*one);
        *two += "b";
    }
    EXPECT_EQ(*second.lock(), "ab");
    EXPECT_EQ(*third.lock(), std::vector<int>{1});
}

TEST(Guarded, a_lock_taken_last_is_taken_with_any_other_held_or_none) {
    First first(1);
    Second second("a");
    Last last(0);
    {
        const auto one = first.lock();
        const auto two = second.lock(one);
        *last.lock() += *one;
    }
    {
        const auto one = first.lock();
        *last.lock() += *one;
    }
    // After each view of the last lock, the order goes on from the lock held before it.
    {
        const auto one = first.lock();
        { *last.lock() += 1; }
        const auto two = second.lock(one);
        *two += "b";
    }
    *last.lock() += 1;
    EXPECT_EQ(*last.lock(), 4);
    EXPECT_EQ(*second.lock(), "ab");
}

TEST(Guarded, a_view_excludes_every_other_thread) {
    First counter(0);
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20'000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < kIncrements; ++i) {
                const auto value = counter.lock();
                // A read and a write apart: without the lock, updates get lost.
                const int seen = *value;
                *value = seen + 1;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(*counter.lock(), kThreads * kIncrements);
}

TEST(Guarded, a_waiting_view_lets_go_of_the_lock_until_its_condition_holds) {
    First ready(0);
    std::condition_variable signal;
    std::thread writer([&] {
        {
            const auto value = ready.lock(); // taken while the other thread waits
            *value = 1;
        }
        signal.notify_one();
    });
    const auto value = ready.lock();
    EXPECT_TRUE(value.waitFor(signal, std::chrono::minutes(1), [](int v) { return v == 1; }));
    EXPECT_EQ(*value, 1);
    writer.join();
}

TEST(Guarded, a_wait_whose_condition_never_holds_ends_with_its_timeout) {
    First never(0);
    std::condition_variable signal;
    const auto value = never.lock();
    EXPECT_FALSE(
        value.waitFor(signal, std::chrono::milliseconds(20), [](int v) { return v == 1; }));
}

#ifndef NDEBUG
TEST(GuardedDeathTest, debug_builds_stop_a_plain_lock_while_another_is_held) {
    First first(0);
    Second second;
    EXPECT_DEATH(
        {
            const auto two = second.lock();
            const auto one = first.lock();
        },
        "out of order");
}

TEST(GuardedDeathTest, debug_builds_stop_any_lock_while_one_taken_last_is_held) {
    First first(0);
    Last last(0);
    OtherLast otherLast(0);
    EXPECT_DEATH(
        {
            const auto held = last.lock();
            const auto one = first.lock();
        },
        "out of order");
    EXPECT_DEATH(
        {
            const auto held = last.lock();
            const auto other = otherLast.lock();
        },
        "out of order");
}
#endif

} // namespace
} // namespace playtally
