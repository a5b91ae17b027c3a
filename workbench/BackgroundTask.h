// Work done on a thread of its own, so that the window stays responsive,
// with its result handed to the user-interface thread. One piece of work at
// a time; the owner's destruction waits for it.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class BackgroundTask {
public:
    BackgroundTask() = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { join(); }

    // Runs `work` on a new thread and then `done` with its result on the
    // thread of `context`, which must own this task: its destruction waits
    // for the thread, and Qt drops the result posted to an object that is
    // gone. `work` must not throw.
    template <class Result>
    void start(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
    {
        join();
        running_ = true;
        thread_ = std::thread([this, context, work = std::move(work),
                               done = std::move(done)]() mutable {
            Result result = work();
            running_ = false;
            QMetaObject::invokeMethod(
                    context, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
        });
    }

    bool running() const { return running_; }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> running_{false};
    std::thread thread_;
};
