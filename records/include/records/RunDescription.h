// What a run of record files or load was, as every report of it says it:
// where the calls went, what was asked, when, by which program, and one
// verdict. A command makes one before it sends anything, fills in the end and
// the verdict once the run is over, and hands it to each report writer,
// which show its fields in the order fields() gives them.
#pragma once

#include "service/TALUN_0602.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

struct RunDescription {
    enum class Verdict {
        Passed,        // every answer as expected, every threshold held
        Failed,        // some answer, call or threshold did not pass
        Interrupted,   // Ctrl-C, SIGTERM or Cancel ended it before its end: never green
    };

    std::string program;       // "weighing-cli 1.0.0", "weighing-workbench 1.0.0"
    std::string command;       // "check", "load"

    // Where to: the endpoint posted to; in WSDL mode also the WSDL and the service and port taken from it.
    std::string endpoint;
    std::string wsdl;
    std::string wsdlService;
    std::string wsdlPort;
    std::string profile;

    // What was asked; a zero is a setting not given (or not of this command).
    long concurrency = 1;
    long workers = 0;
    double rate = 0;           // calls a second
    double duration = 0;       // seconds
    long calls = 0;
    double grace = 0;          // seconds the calls under way at the duration's end may take
    double timeLimit = 0;      // --max-time, seconds
    bool failFast = false;
    std::string records;       // the record file as given
    std::string recordsSha256; // of its bytes as read (standard input's as kept); empty where the records are not a file's bytes
    bool insecure = false;          // server certificates went unchecked
    bool lenientContract = false;   // contract differences were reported as notes, not failures

    std::chrono::system_clock::time_point started, ended;
    Verdict verdict = Verdict::Passed;
    // How far an interrupted run came: "after 4.1 s of 20 s", "after 3 of 10 records".
    std::string interruption;

    // "PASSED", "FAILED" or "INTERRUPTED".
    std::string verdictText() const;
    // The verdict with how far an interrupted run came: "INTERRUPTED after 3 of 10 records".
    std::string headline() const;
    // One thing a report says of the run: its name (a JSON key, a JUnit
    // property), its value, and what a reader should know of it ("server
    // certificates were not checked"), empty for most.
    struct Field {
        std::string name;
        nlohmann::ordered_json value;
        std::string note;
    };
    // What applies of the above, the verdict first: a JSON object's keys, a
    // JUnit suite's properties, a text's and an HTML table's lines.
    std::vector<Field> fields() const;
    // The fields as one object.
    nlohmann::ordered_json json() const;
    // The fields as lines of "name: value", each note after its value.
    std::string text() const;
    // How long the run took, from its start to its end.
    double seconds() const { return std::chrono::duration<double>(ended - started).count(); }
};

// A field's value as a report's text says it: a string as it is, a number
// without trailing zeros, true and false as words.
std::string fieldText(const nlohmann::ordered_json& value);

// The SHA-256 of a file's bytes, in lower-case hex. Raises std::runtime_error naming `path` when it cannot be read.
std::string fileSha256(const std::string& path);

// Where `port`'s calls go: the endpoint it was given, or in WSDL mode the one
// its document names (read as its first call would read it, and kept for
// that call). Empty when the document cannot be read or names none: the
// call then meets the failure itself and reports it.
std::string endpointOf(TALUN_0602Soap& port);
