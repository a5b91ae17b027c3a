// The history as earlier versions of the workbench kept it: one file of
// framed entries (a head line "WH1 META REQUEST ANSWER" with the lengths of
// the entry's parts, its metadata as JSON, the request, the answer and a
// line break). Read once, into the store that replaces it.
#pragma once

#include "History.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The entries of the file at `file`, oldest first, with their exchanges. A
// damaged or torn entry ends the reading; what was skipped goes to `note`.
std::vector<std::pair<HistoryEntry, RawExchange>> readOldHistory(const std::filesystem::path& file, std::string& note);
