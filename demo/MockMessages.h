// Every text the mock back end shows its user: what is wrong with a rules
// file or a log, and what it says on standard error as it runs. One place,
// so that a test compares exact strings and none is typed twice.
#pragma once

#include <cstddef>
#include <string>

namespace demo::msg {

// Faults of a rule, each the "what" of a "FILE:LINE: FIELD: what".
inline const char* NotARuleColumn = "is not a column of a rule (a field of IM_CARWGHT, name, match_SOAPAction, "
                                    "match_header, an answer_ column or a #note)";
inline const char* NoName = "is missing: each rule has a name, which the log gives";
inline const char* NotAHeaderPattern = "is not a header's name, a colon and a pattern (\"X-Client: ^scale-7$\")";
// Begins at 200 because the 1xx statuses are interim and do not end an exchange.
inline const char* NotAnHttpStatus = "is not an HTTP status from 200 to 599";
// The upper limit is ten minutes: 600 seconds of 1000 milliseconds.
inline const char* NotADelay = "is not a whole number of milliseconds from 0 to 600000";
inline const char* NotTrueOrFalse = "is not true or false (yes or no, 1 or 0)";
// One line, because a line break would end the header field that carries a media type.
inline const char* NotAMediaType = "is not a media type: printable ASCII on one line";
inline const char* FaultWithoutCode = "is given without answer_faultcode, which makes the answer a fault";
inline const char* FaultAndRecord =
    "is given beside answer_EX_SUBRC or answer_BTSSTATUS: a rule answers with a fault or with a record, not both";
inline const char* BodyAndParts = "is given beside answer_EX_SUBRC, answer_BTSSTATUS or answer_faultcode: a body "
                                  "from a file is sent as it is written";
inline const char* CloseAndParts = "is given beside an answer: a connection closed without answering takes only "
                                   "answer_delay_ms";

// line is where the other rule of that name stands; the place put before the message gives the
// rule at fault.
inline std::string nameTwice(long line)
{
    return "is the name of the rule on line " + std::to_string(line) + " too";
}
// most is the limit, not the number of rules found: with 500 the text reads "is one rule more than
// the 500 a rules file may hold".
inline std::string tooManyRules(std::size_t most)
{
    return "is one rule more than the " + std::to_string(most) + " a rules file may hold";
}
inline std::string unreadableBody(const std::string& path, const std::string& reason)
{
    return "cannot read the file '" + path + "': " + reason;
}
// The limit here is for a single file; bodiesTooLarge has the one for all of them together.
inline std::string bodyTooLarge(const std::string& path, std::size_t most)
{
    return "the file '" + path + "' is larger than the " + std::to_string(most) + " bytes an answer's body may be";
}
// Names no file, since the sum is at fault and not one of them.
inline std::string bodiesTooLarge(std::size_t most)
{
    return "the files of answer_body take more than the " + std::to_string(most) + " bytes a rules file's bodies may";
}

// Faults of the rules file as a whole.
inline std::string unknownFormat(const std::string& path)
{
    return "cannot tell the format of the rules file '" + path + "' from its name: name it .csv, .jsonl or .json";
}
inline std::string unreadableRules(const std::string& path, const std::string& reason)
{
    return "cannot read the rules file '" + path + "': " + reason;
}
// A size of 0 stands for a size that is not known. With most at 1000, size 2500 gives "is 2500
// bytes, more than the 1000", and size 0 gives "is more than 1000 bytes, more than the 1000".
inline std::string rulesTooLarge(const std::string& path, unsigned long long size, std::size_t most)
{
    return "the rules file '" + path + "' is " + (size ? std::to_string(size) : "more than " + std::to_string(most)) +
           " bytes, more than the " + std::to_string(most) + " a rules file may hold";
}

// The log.
inline std::string unopenedLog(const std::string& path, const std::string& reason)
{
    return "cannot open the log '" + path + "': " + reason;
}
inline std::string logReadableByOthers(const std::string& path)
{
    return "the log '" + path + "' may be read by others than its owner: make it theirs alone (chmod 600) or "
           "name a new file";
}
// Keeps no count of its calls, so the promise to say it once is the caller's to keep.
inline std::string logUnwritten(const std::string& path, const std::string& reason)
{
    return "weighing-demo-service: the log '" + path + "' cannot be written (" + reason +
           "); requests are answered all the same, and this is said once";
}

// Reading the rules again.
inline std::string rulesReadAgain(const std::string& path, std::size_t rules)
{
    return "weighing-demo-service: the rules file '" + path + "' read again: " + std::to_string(rules) + " rules";
}
// rules counts the set that stays in force, not the one that failed to load; LiveRules::reload
// takes it from current and passes the exception's text as fault.
inline std::string rulesKept(std::size_t rules, const std::string& fault)
{
    return "weighing-demo-service: the rules file was not read again; the " + std::to_string(rules) +
           " rules in force stay: " + fault;
}

} // namespace demo::msg
