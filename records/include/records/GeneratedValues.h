// Values a record file has made as each record is sent, so that a run does
// not send the same shipment number and a stale date every time:
//   {{seq}}        1, 2, 3 … for each record sent, counted per run
//   {{today}}      the local date, YYYYMMDD
//   {{now}}        the local time, HHMMSS
//   {{random:N}}   N random digits (1 to 18)
//   {{env:NAME}}   the environment variable NAME (unset: refused before anything is sent)
//   {{field:NAME}} the field NAME of the request answered (only in a value made for an answer)
// inside a value ("'{{today}}'", "'10{{random:8}}'"); "{{{{" writes "{{".
// A value without "{{" is sent exactly as written.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace generated {

// The text of a request's field by its name, for {{field:NAME}}.
using FieldText = std::function<std::string(const std::string& name)>;

// Whether `value` has parts to make. Raises std::invalid_argument saying
// what is wrong with one: an unknown name, a bad digit count, an unset
// variable, a field that is not among `fields` (none: no field may be taken).
bool check(const std::string& value, const std::vector<std::string>& fields = {});

// `value` with its parts made, for the record sent (or the answer made)
// `seq`-th, each {{field:NAME}} from `field`.
std::string expand(const std::string& value, long seq, const FieldText& field = {});

} // namespace generated
