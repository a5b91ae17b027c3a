// Answers of the weighing service as the tests' loopback servers give them.
#pragma once

#include <string>

// The usual answer: the response record as a multi-reference value, with
// EX_SUBRC "0" and BTSSTATUS "S 한", as the contract has it.
extern const std::string UsualAnswer;

// The BTSSTATUS with which the demo weighing service accepts the test record.
extern const std::string DemoAcceptsTestRecord;
