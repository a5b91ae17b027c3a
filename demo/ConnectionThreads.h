// The demo service's workers: one thread for each connection being served,
// started when no idle one is there, so that a kept-alive client never waits
// for another client's connection to end. Up to a bound; beyond it new
// connections wait for a thread.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t most) : most_(most) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> connection) override
    {
        std::lock_guard guard(lock_);
        waiting_.push_back(std::move(connection));
        // More connections waiting than threads idle: one more thread.
        if (waiting_.size() > idle_ && threads_.size() < most_)
            threads_.emplace_back([this] { work(); });
        else
            wake_.notify_one();
    }

    // Serves what is waiting, then ends every thread.
    void shutdown() override
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    void work()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            ++idle_;
            wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty())
                return;
            std::function<void()> connection = std::move(waiting_.front());
            waiting_.pop_front();
            guard.unlock();
            connection();
            guard.lock();
        }
    }

    const std::size_t most_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};
