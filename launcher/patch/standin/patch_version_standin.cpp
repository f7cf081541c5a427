// Stand-in until the archive library (launcher/archive) provides it.
#include "launcher/patch_version.h"

#include <string>

// Reads up to four leading digits of the chosen slice: ".../1005.exe" has an 8-character name, so
// its first four give 1005.
int PatchVersionFromUrl(std::wstring_view url) {
  const size_t slash = url.rfind(L'/');
  if (slash == std::wstring_view::npos) return 1000;
  const std::wstring_view name = url.substr(slash + 1);
  std::wstring_view four;
  switch (name.size()) {
    case 8: case 10: case 11: four = name.substr(0, 4); break;
    case 13: four = name.substr(name.size() - 8, 4); break;
    case 15: case 16: four = name.substr(5, 4); break;
    default: return 0;
  }
  int value = 0;
  for (wchar_t c : four) {
    // A non-digit ends the number: "10a5.exe" gives 10, which lies below 1001 and so yields 1000.
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
  }
  return (value < 1001 || value > 9998) ? 1000 : value;
}
