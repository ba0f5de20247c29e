#pragma once
// Work the event-loop thread hands off, so that the window and the tray never wait for what the
// work waits for (the tracker lock held through a tick's save or the closing tick's calls, a slow
// search). A queue runs its jobs one at a time, in the order given, on a thread of its own.

#include <functional>
#include <memory>
#include <string>

namespace playtally {

struct Job {
    std::function<void()> run;
    // Runs instead of `run` when the job is dropped unrun (superseded by a newer one, or the
    // queue stopped), so that whoever waits for an answer gets one. May be empty.
    std::function<void()> drop;
    // Runs when `run` throws, so that whoever waits for an answer still gets one; the queue logs
    // the failure and goes on with the next job. May be empty.
    std::function<void()> fail;
};

// What a new job does to the jobs still waiting.
enum class Backlog {
    // They all run, in order.
    keepAll,
    // Only the newest runs: a new job drops the one waiting (not the one running).
    keepNewest,
};

class WorkQueue {
public:
    virtual ~WorkQueue() = default;

    // Queues `job`; never waits for a job to run.
    virtual void post(Job job) = 0;

    // Drops the waiting jobs and every job posted later, and returns once the running one has
    // ended. Any thread may call it, any number of times, at once; called from a job of this
    // queue, it returns at once and the queue's thread ends after that job.
    virtual void stop() = 0;
};

// A queue with a thread of its own named `name`, which ends with stop(), at the latest when the
// queue is destroyed. When no thread can be started, each job runs on the poster's thread, so
// that the work is still done.
std::unique_ptr<WorkQueue> makeThreadWorkQueue(std::string name, Backlog backlog);

} // namespace playtally
