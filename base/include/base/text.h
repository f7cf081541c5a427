// Conversions between UTF-16 and 8-bit text in a code page the caller names
// (CP_ACP for the 8-bit paths and lists, CP_UTF8 for XML, 936 in tests...).
#pragma once

#include <string>
#include <string_view>

namespace base {

// Converted text; empty when the text is empty or cannot be converted.
// Characters without a form in the code page become its default character.
std::string WideToNarrow(std::wstring_view text, unsigned codePage);
std::wstring NarrowToWide(std::string_view text, unsigned codePage);

// Like WideToNarrow, but false when a character has no exact form in the code
// page: a best-fit substitute could turn a harmless character into a
// separator or a dot, so names that become paths take this one.
bool WideToNarrowExact(std::wstring_view text, unsigned codePage, std::string* out);

// True for the lead byte of a double-byte character of the ANSI code page
// (the lead-byte test the platform-free list grammar is handed).
bool IsAnsiLeadByte(unsigned char byte);

}  // namespace base
