// One record's result as a line of JSON, as `check --json` prints it and
// the workbench exports it: the same line for the same result from either.
#pragma once

#include "records/RecordRun.h"

#include <nlohmann/json.hpp>

#include <string>

// The result as a JSON object; `insecure` marks a run whose server certificates went unchecked.
nlohmann::ordered_json resultJson(const RecordResult& result, bool insecure);

// An object as one line of text, without its line break; bytes that are not
// UTF-8 (a server's reason phrase in Latin-1, say) become U+FFFD, so the
// line is always valid JSON.
std::string jsonLine(const nlohmann::ordered_json& object);
