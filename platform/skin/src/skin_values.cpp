/*
 * Parses skin attribute text: hex colours, comma-separated decimal integers and booleans.
 */
#include "skin_values.h"

#include <cwchar>

namespace DuiLib {
namespace skinvalues {

bool ParseColour(const std::wstring& text, uint32_t* argb) {
  // "#336699" becomes 0xFF336699, while the nine-character form keeps the alpha it gives.
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != L'#') return false;
  uint32_t value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    uint32_t digit = 0;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<uint32_t>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<uint32_t>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<uint32_t>(c - L'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  *argb = text.size() == 7 ? (0xFF000000u | value) : value;
  return true;
}

// "1,2,3,4" with count 4 fills all four values. "1,2" or "1,2,3,4 " fails, and the values read
// before a failure are still written. wcstol skips leading whitespace, so "1, 2" passes with count
// 2.
bool ParseInts(const std::wstring& text, int* out, int count) {
  const wchar_t* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(p, &end, 10);
    if (end == p) return false;
    out[i] = static_cast<int>(value);
    p = end;
    if (i + 1 < count) {
      if (*p != L',') return false;
      ++p;
    }
  }
  return *p == L'\0';
}

bool ParseBool(const std::wstring& text) { return text == L"true" || text == L"1"; }

}  // namespace skinvalues
}  // namespace DuiLib
