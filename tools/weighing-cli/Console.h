// What weighing-cli needs of the console, in each system's own way.
#pragma once

#include <atomic>
#include <string>

namespace console {

// Standard output and error written byte for byte: on Windows a text-mode
// stream would turn each LF into CRLF. Called first thing.
void useExactOutput();

bool inputIsTerminal();
bool outputIsTerminal();

// One line of standard input, not shown while it is typed.
std::string readLineUnseen();

// The first Ctrl-C sets `interrupted`; a second one ends the program as
// Ctrl-C always does.
void interruptSets(std::atomic<bool>& interrupted);

} // namespace console
