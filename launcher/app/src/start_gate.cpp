/*
 * Detects the launcher's start token by a plain substring search of the command line.
 */
#include "start_gate.h"

namespace launcher {

const wchar_t kStartToken[] = L"Zr";

bool HasStartToken(const std::wstring& commandLine) { return commandLine.find(kStartToken) != std::wstring::npos; }

}  // namespace launcher
