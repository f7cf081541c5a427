// The registration that makes a file waiting beside its target replace that
// target at the next restart. Tests put a failing one in its place, as a
// process that may not write the registration sees.
#pragma once

#include <string>

namespace down {

// Registers waiting to replace target at the next restart; false (with
// GetLastError) when the registration could not be written.
using RestartRegistration = bool (*)(const std::wstring& waiting, const std::wstring& target);

// Null restores the system's (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT).
void SetRestartRegistrationForTest(RestartRegistration registration);

}  // namespace down
