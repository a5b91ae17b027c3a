// Work done on a thread of its own, so that the window stays responsive,
// with its result handed to the user-interface thread. One piece of work at
// a time; the owner's destruction waits for it.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class BackgroundTask {
public:
    BackgroundTask() = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { join(); }

    // Runs `work` on a new thread and then `done` with its result on the
    // thread of `context`, which must own this task: its destruction waits
    // for the thread and stops the wait for the result. `work` must not throw.
    template <class Result>
    void start(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
    {
        join();
        running_ = true;
        // The result is handed over under a lock of the task's own, and looked for from the
        // context's thread: the worker touches nothing of Qt's, whose locks a thread checker
        // does not see.
        struct Handoff {
            std::mutex lock;
            std::optional<Result> result;
        };
        auto handoff = std::make_shared<Handoff>();
        thread_ = std::thread([this, handoff, work = std::move(work)] {
            Result result = work();
            std::lock_guard guard(handoff->lock);
            handoff->result.emplace(std::move(result));
            running_ = false;
        });
        auto* look = new QTimer(context);
        QObject::connect(look, &QTimer::timeout, context, [look, handoff, done = std::move(done)]() mutable {
            std::unique_lock guard(handoff->lock);
            if (!handoff->result)
                return;
            Result result = std::move(*handoff->result);
            handoff->result.reset();
            guard.unlock();
            look->stop();
            look->deleteLater();
            done(std::move(result));
        });
        look->start(5);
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
