// Values a record file has made as each record is sent, so that a run does
// not send the same shipment number and a stale date every time:
//   {{seq}}        1, 2, 3 … for each record sent, counted per run
//   {{today}}      the local date, YYYYMMDD
//   {{now}}        the local time, HHMMSS
//   {{random:N}}   N random digits (1 to 18)
//   {{env:NAME}}   the environment variable NAME (unset: refused before anything is sent)
// inside a value ("'{{today}}'", "'10{{random:8}}'"); "{{{{" writes "{{".
// A value without "{{" is sent exactly as written.
#pragma once

#include <stdexcept>
#include <string>

namespace generated {

// Whether `value` has parts to make. Raises std::invalid_argument saying
// what is wrong with one: an unknown name, a bad digit count, an unset variable.
bool check(const std::string& value);

// `value` with its parts made, for the record sent `seq`-th in its run.
std::string expand(const std::string& value, long seq);

} // namespace generated
