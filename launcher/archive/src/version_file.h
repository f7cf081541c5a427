// The client's version.dat: one decimal number without a line end.
#pragma once

#include <windows.h>

#include <string>

namespace launcher {

// The number at the start of the file ("%d"); 0 when the file cannot be
// opened or holds no number.
int ReadVersionFile(const std::wstring& path);

// Writes version to a temporary file beside path and moves it over path: a
// crash or a failed write leaves the old file whole. False when it failed.
bool WriteVersionFile(const std::wstring& path, int version);

// The write of the temporary file's bytes (WriteFile by default); tests put
// a failing one here. Null restores the default.
using VersionBytesWriter = bool (*)(HANDLE file, const char* bytes, DWORD size);
void SetVersionBytesWriterForTest(VersionBytesWriter writer);

}  // namespace launcher
