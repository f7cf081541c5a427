// The suite's one time knob: SUITE_TIME_FACTOR (a whole number, default 1),
// set by scripts/vm/run where the tests run under full emulation, many times
// slower than natively. It scales only the bounds that guard against a hang
// (how long to wait for a state before failing), never a bound that is the
// behaviour under test.
#pragma once

#include <windows.h>

namespace testtime {

// SUITE_TIME_FACTOR, or 1 when unset or not a whole number of 1 or more.
int Factor();
// ms times Factor().
DWORD Scaled(DWORD ms);

}  // namespace testtime
