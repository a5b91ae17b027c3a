// The part of StopRequests both systems share: `stop` called at most once,
// and never after the requests end.
#pragma once

#include "Lifetime.h"

#include <mutex>
#include <utility>

namespace demo {

struct StopRequests::Shared {
    std::mutex lock;
    std::function<void()> stop;

    void request()
    {
        std::lock_guard guard(lock);
        if (stop)
            std::exchange(stop, nullptr)();
    }
    void end()
    {
        std::lock_guard guard(lock);
        stop = nullptr;
    }
};

} // namespace demo
