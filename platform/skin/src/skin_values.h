// Parsing of skin attribute values (platform-free).
#pragma once

#include <cstdint>
#include <string>

namespace DuiLib {
namespace skinvalues {

// "#AARRGGBB" or "#RRGGBB" (alpha FF); false for anything else.
bool ParseColour(const std::wstring& text, uint32_t* argb);
// "a,b,c,d" of decimal integers; false unless exactly count of them.
bool ParseInts(const std::wstring& text, int* out, int count);
bool ParseBool(const std::wstring& text);

}  // namespace skinvalues
}  // namespace DuiLib
