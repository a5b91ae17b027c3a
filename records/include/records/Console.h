// What weighing-cli needs of the console, in each system's own way.
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace console {

// Standard input read, and standard output and error written, byte for
// byte: on Windows a text-mode stream would turn each CRLF read into LF and
// each LF written into CRLF. Called first thing.
void useExactStreams();

bool outputIsTerminal();

// Asks on the terminal itself (not standard input, which may carry data):
// shows `prompt` and reads one line, not shown while it is typed. Nothing
// when the program has no terminal.
std::optional<std::string> askUnseen(const std::string& prompt);
// Whether askUnseen has a terminal to ask on.
bool canAskUnseen();

// The first Ctrl-C sets `interrupted`, and so does a request to end (SIGTERM,
// as a CI job's time-out sends it; on Windows the console's close, log-off
// and shut-down, which end the program once it returns from main or after
// the system's few seconds), so that a run stopped either way writes its
// whole reports; a second one ends the program as it always does.
void interruptSets(std::atomic<bool>& interrupted);
// The exit code of a run that was interrupted: 130 after Ctrl-C, 143 after
// SIGTERM (128 and the signal's number, as a shell shows a program it ended).
int interruptedExitCode();

} // namespace console
