// What weighing-cli's commands share: Ctrl-C, checked standard output, JSON
// lines, the port a command submits through, and ending a command on an
// error with its message.
#pragma once

#include "records/Options.h"
#include "records/RunDescription.h"

#include "service/TALUN_0602.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>

// Set by the first Ctrl-C or SIGTERM, which give up the calls under way and
// end the run with its reports; a second one ends the program.
extern std::atomic<bool> interrupted;
void stopOnInterrupt();
// The exit code of an interrupted run: 130 after Ctrl-C, 143 after SIGTERM.
int interruptedExit();

// Raises when standard output could not take what was written to it (a full disk, a closed pipe).
void flushOutput();

// One line of JSON; bytes that are not UTF-8 (a server's reason phrase in
// Latin-1, say) become U+FFFD, so the line is always valid JSON.
void printJson(const nlohmann::ordered_json& object);

// Runs a command body: an error ends it with its message, as the window's
// box shows it, on standard error (and to `reportError`), and exit code 2.
int guarded(const std::function<int()>& body, const std::function<void(const std::string&)>& reportError = {});

// The port a command submits through: to the endpoint, or as the WSDL says.
soap::InterfacePtr<TALUN_0602Soap> portFor(const Options& o);

// The run of `command` that `o` asks for, begun now: the program, where to
// (the endpoint given or built in; in WSDL mode the WSDL, its service and
// port, the endpoint being noted once a port has it), the profile and the
// settings every command shares. The command adds its own.
RunDescription describedRun(const Options& o, const std::string& command, bool insecure);

// The run ended now: PASSED for exit code 0, else FAILED; INTERRUPTED
// after Ctrl-C or SIGTERM, with how far it came (`interruption`).
void concludeRun(RunDescription& run, int exitCode, const std::string& interruption);
