// What weighing-cli's commands are given, as the command line says it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Options {
    // Where to, and how; a profile's settings fill what the command line leaves out.
    std::string profile;
    std::string endpoint;
    std::string wsdl;
    double maxTime = 0;   // seconds; 0: no limit
    std::string trace;
    bool json = false;

    // Credentials: the password comes from a file, the environment, netrc or the terminal.
    std::string user;
    std::string passwordFile;
    std::string netrcFile;

    // TLS.
    std::string caFile;
    std::string caPath;
    std::string certificate;
    std::string key;
    std::string keyPassphraseFile;
    bool insecure = false;

    // Record files.
    std::string records;
    std::string format;
    std::string delimiter;

    // check and load: differences from the contract are notes, not failures
    bool lenientContract = false;

    // check
    bool failFast = false;
    std::string junit;
    std::string html;   // a report a person opens
    long concurrency = 1;
    double rate = 0;   // calls per second over all connections; 0: as fast as they go

    // load
    long workers = 0;   // threads driving the connections; 0: the cores available
    std::string out;   // one line per call, as CSV
    long calls = 0;
    double duration = 0;   // seconds
    double grace = 5;      // seconds the calls under way at the duration's end may take to end
    std::vector<std::string> thresholds;

    // inspect
    bool operations = false;

    // send: the body's file ("-": standard input), and the SOAP action when given.
    std::string body;
    std::optional<std::string> action;
};
