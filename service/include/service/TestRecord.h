// The fixed weighing record that the window's second button submits. Kept
// apart from the window so that the tests, the benchmarks and other programs
// send exactly the same record.
#pragma once

#include "service/TALUN_0602.h"

#include <memory>

namespace TALUN_0602 {

// A new record holding the test values; the apostrophes belong to the values.
std::unique_ptr<IM_CARWGHT> testWeighingRecord();

// A new request wrapping a new test record.
std::unique_ptr<TALUN_0602_Req> testRequest();

} // namespace TALUN_0602
