// The command thread's queue on a real thread: stopped from anywhere, as often as it happens,
// and never ended by a job that throws.

#include "app/work_queue.h"

#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace playtally {
namespace {

TEST(WorkQueue, stop_from_many_threads_at_once_and_from_its_own_job_returns_once_the_job_ended) {
    constexpr int kStoppers = 4;
    const auto queue = makeThreadWorkQueue("work-test", Backlog::keepAll);
    std::latch started(1);
    std::latch stoppersCalling(kStoppers);
    std::atomic<bool> jobEnded{false};
    std::atomic<int> dropped{0};
    queue->post({.run =
                     [&] {
                         started.count_down();
                         stoppersCalling.wait();
                         queue->stop(); // from its own job: must not wait for itself
                         jobEnded = true;
                     },
                 .drop = {},
                 .fail = {}});
    queue->post(
        {.run = [] { ADD_FAILURE() << "ran after stop"; }, .drop = [&] { ++dropped; }, .fail = {}});
    started.wait();

    std::vector<std::thread> stoppers;
    stoppers.reserve(kStoppers);
    for (int i = 0; i < kStoppers; ++i)
        stoppers.emplace_back([&] {
            stoppersCalling.count_down();
            queue->stop();
            EXPECT_TRUE(jobEnded) << "stop returned before the running job ended";
            queue->stop(); // and again, after it ended
        });
    for (auto& stopper : stoppers)
        stopper.join();
    EXPECT_EQ(dropped, 1);
    queue->post(
        {.run = [] { ADD_FAILURE() << "ran after stop"; }, .drop = [&] { ++dropped; }, .fail = {}});
    EXPECT_EQ(dropped, 2);
}

TEST(WorkQueue, a_job_that_throws_is_answered_as_failed_and_the_next_job_runs) {
    const auto queue = makeThreadWorkQueue("work-test", Backlog::keepAll);
    std::atomic<int> failed{0};
    std::latch nextRan(1);
    queue->post(
        {.run = [] { throw std::runtime_error("broken"); }, .drop = {}, .fail = [&] { ++failed; }});
    queue->post({.run = [] { throw 7; }, .drop = {}, .fail = {}}); // nobody to answer
    queue->post({.run = [&] { nextRan.count_down(); }, .drop = {}, .fail = {}});
    nextRan.wait();
    EXPECT_EQ(failed, 1);
}

} // namespace
} // namespace playtally
