// One record sent as the tester wrote it, and what came of it, in the form
// the history keeps: the answer's fields, the fault's, or the error.
#pragma once

#include "Connection.h"
#include "History.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct Submission {
    HistoryEntry entry;
    RawExchange raw;
};

// Sends `values` (IM_CARWGHT's, in its order, exactly as written) over a
// new connection of `settings` and waits for the outcome. `cancel` gives the
// call up within a second. Raises nothing: an error is the outcome.
Submission submit(const ConnectionSettings& settings, const std::vector<std::string>& values,
                  const std::atomic<bool>& cancel);

// The history's entry of a result of a record run over `address`.
HistoryEntry historyEntryOf(const RecordResult& result, const std::vector<std::string>& values,
                            const std::string& address);
