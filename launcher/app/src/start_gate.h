// The launcher's start token (platform-free).
#pragma once

#include <string>

namespace launcher {

extern const wchar_t kStartToken[];  // "Zr"

// True when the token occurs in the command line, case-sensitively, anywhere
// (also inside a longer word).
bool HasStartToken(const std::wstring& commandLine);

}  // namespace launcher
