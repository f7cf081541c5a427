// Text search in 8-bit buffers.
#pragma once

namespace down {

// Offset of the first occurrence of what in text, -1 when absent.
int FindText(const char* text, const char* what);
// Offset of the last occurrence, -1 when absent.
int FindLastText(const char* text, const char* what);
// Offset of the first occurrence that starts within the first count bytes of a
// buffer that need not be zero-terminated (the match may not run past count).
int FindInBytes(const char* buffer, const char* what, int count);

}  // namespace down
