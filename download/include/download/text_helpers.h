// Text search and code-page conversions (ANSI code page of the thread).
#pragma once

#include <string>

namespace down {

// Offset of the first occurrence of what in text, -1 when absent.
int FindText(const char* text, const char* what);
// Offset of the last occurrence, -1 when absent.
int FindLastText(const char* text, const char* what);
// Offset of the first occurrence that starts within the first count bytes of a
// buffer that need not be zero-terminated (the match may not run past count).
int FindInBytes(const char* buffer, const char* what, int count);

std::string WideToNarrow(const std::wstring& text);
std::wstring NarrowToWide(const std::string& text);

}  // namespace down
