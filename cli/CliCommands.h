// weighing-cli's commands, each run to its exit code. `submit` sends the
// fixed test record exactly as the window's second button does, `inspect`
// lists what its first button lists (or what a WSDL offers), `check` sends
// the tester's own records from a file and judges each answer, `load`
// submits many times over several threads and reports how the service held up,
// `send` posts a request body as the tester wrote it and reads the answer as
// `submit` does.
#pragma once

#include "records/Options.h"

int submit(const Options& o);
int send(const Options& o);
int inspect(const Options& o);
int check(const Options& o);
int load(const Options& o);
