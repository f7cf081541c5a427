// The one export a test build of osprel.dll adds to the shipped ones: it puts
// the list job of that copy of the library on the millisecond settings the
// tests use, so that time-outs and restarts cost no time in end-to-end runs.
#include "download/test_settings.h"
#include "time_factor.h"

extern "C" void UseFastListJob() { down::UseFastListSettings(down::MutableTestSettings(), testtime::Factor()); }
