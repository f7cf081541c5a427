/*
 * Holds one process-wide set of test settings, writable and readable through the two accessors.
 */
#include "download/test_settings.h"

namespace down {

namespace {
TestSettings g_settings;
}  // namespace

TestSettings& MutableTestSettings() { return g_settings; }
const TestSettings& CurrentTestSettings() { return g_settings; }

}  // namespace down
