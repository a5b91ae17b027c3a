/*
 * Swaps a freshly read rule set in behind a shared pointer, so holders of the old set keep it
 * alive until they let go.
 */
#include "LiveRules.h"

#include "MockMessages.h"
#include "RulesFile.h"

#include <stdexcept>

namespace demo {

LiveRules::LiveRules(std::string path)
    : path_(std::move(path)), rules_(std::make_shared<const Rules>(readRules(path_)))
{
}

std::shared_ptr<const Rules> LiveRules::current() const
{
    std::lock_guard guard(lock_);
    return rules_;
}

std::string LiveRules::reload()
{
    std::lock_guard reading(reloading_);
    try {
        auto fresh = std::make_shared<const Rules>(readRules(path_));
        // Counted before the move below, which leaves fresh null. The file is read before lock_ is
        // taken, so current never waits for it.
        const std::size_t count = fresh->size();
        {
            std::lock_guard guard(lock_);
            rules_ = std::move(fresh);
        }
        return msg::rulesReadAgain(path_, count);
    } catch (const std::runtime_error& e) {
        return msg::rulesKept(current()->size(), e.what());
    }
}

} // namespace demo
