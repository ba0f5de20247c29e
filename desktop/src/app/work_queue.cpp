#include "app/work_queue.h"

#include "app/thread_name.h"
#include "locking/guarded.h"
#include "platform/log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace playtally {
namespace {

void dropJob(Job& job) {
    if (job.drop)
        job.drop();
}

// Runs `job` as the shell runs its hooks: what it throws is logged and answered through the
// job's `fail`, and never ends the process.
void runGuarded(Job& job, const std::string& queueName) {
    try {
        job.run();
        return;
    } catch (...) { // NOLINT(bugprone-empty-catch): answered below, outside the handler
    }
    try {
        reportLine("a job on the " + queueName + " thread threw; answered as failed");
        if (job.fail)
            job.fail();
    } catch (...) { // NOLINT(bugprone-empty-catch)
        // Nothing more can be done for it; the queue goes on.
    }
}

class ThreadWorkQueue final : public WorkQueue {
public:
    ThreadWorkQueue(std::string name, Backlog backlog) : name_(std::move(name)), backlog_(backlog) {
        try {
            thread_ = std::thread([this] {
                setCurrentThreadName(name_);
                runJobs();
            });
            worker_ = thread_.get_id();
            threaded_ = true;
        } catch (const std::system_error&) { // NOLINT(bugprone-empty-catch)
            // Left without a thread: post() runs each job itself.
        }
    }

    ~ThreadWorkQueue() override { stop(); }

    void post(Job job) override {
        if (!threaded_) {
            const bool stopped = queue_.lock()->stopped;
            return stopped ? dropJob(job) : runGuarded(job, name_);
        }
        std::deque<Job> dropped;
        {
            const auto queue = queue_.lock();
            if (queue->stopped) {
                dropped.push_back(std::move(job));
            } else {
                if (backlog_ == Backlog::keepNewest)
                    std::swap(dropped, queue->waiting);
                queue->waiting.push_back(std::move(job));
            }
        }
        changed_.notify_one();
        // Outside the lock: a drop answers someone, which may take locks of its own.
        for (Job& old : dropped)
            dropJob(old);
    }

    void stop() override {
        std::deque<Job> dropped;
        {
            const auto queue = queue_.lock();
            queue->stopped = true;
            std::swap(dropped, queue->waiting);
        }
        changed_.notify_one();
        for (Job& old : dropped)
            dropJob(old);
        if (std::this_thread::get_id() == worker_)
            return; // from one of its own jobs: the thread ends when that job returns
        // One caller joins; the others wait here until it has.
        std::call_once(joined_, [this] {
            if (thread_.joinable())
                thread_.join();
        });
    }

private:
    struct Queue {
        std::deque<Job> waiting;
        bool stopped = false;
    };

    // The next job, or none once the queue has stopped.
    std::optional<Job> next() {
        // The wait is re-entered until something arrives; the limit only keeps the call portable.
        constexpr std::chrono::hours kWaitSlice{1};
        const auto queue = queue_.lock();
        while (!queue.waitFor(changed_, kWaitSlice,
                              [](const Queue& q) { return q.stopped || !q.waiting.empty(); })) {
        }
        if (queue->stopped)
            return std::nullopt;
        Job job = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        return job;
    }

    void runJobs() {
        while (auto job = next())
            runGuarded(*job, name_);
    }

    const std::string name_;
    const Backlog backlog_;
    // Its lock is held alone: jobs run and are dropped outside it.
    Guarded<Queue> queue_;
    std::condition_variable changed_;
    std::thread thread_;
    // thread_'s id and whether it was started; set once, before any post.
    std::thread::id worker_;
    bool threaded_ = false;
    std::once_flag joined_;
};

} // namespace

std::unique_ptr<WorkQueue> makeThreadWorkQueue(std::string name, Backlog backlog) {
    return std::make_unique<ThreadWorkQueue>(std::move(name), backlog);
}

} // namespace playtally
