// What weighing-cli's commands share: Ctrl-C, checked standard output, JSON
// lines, the port a command submits through, and ending a command on an
// error with its message.
#pragma once

#include "records/Options.h"

#include "service/TALUN_0602.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>

// Set by the first Ctrl-C, which gives up the calls under way and ends the
// run with its report; a second one ends the program.
extern std::atomic<bool> interrupted;
void stopOnInterrupt();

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
