/*
 * Derives a patch version from a download URL or file name. The file name is the text after the
 * last slash. Four characters, at a place fixed by the name's length, are read as a decimal
 * number. Values from 1001 to 9998 are returned unchanged; other values give 1000, an unlisted
 * length gives 0, and a URL without a slash gives 1000.
 */
#include "launcher/patch_version.h"

namespace {

constexpr int kNoVersion = 1000;  // below every patch
constexpr int kFirstVersion = 1001;
constexpr int kLastVersion = 9998;
constexpr size_t kVersionDigits = 4;

// The leading decimal digits of the four characters (none: 0).
int LeadingNumber(std::wstring_view text) {
  int value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Reading stops at the first non-digit, so "12ab" gives 12.
    value = value * 10 + (c - L'0');
  }
  return value;
}

}  // namespace

std::wstring_view PatchFileName(std::wstring_view url) {
  const size_t slash = url.rfind(L'/');
  return slash == std::wstring_view::npos ? url : url.substr(slash + 1);
}

int PatchVersionFromFileName(std::wstring_view name) {
  std::wstring_view digits;
  switch (name.size()) {
    case 8: case 10: case 11: digits = name.substr(0, kVersionDigits); break;
    // A 13-character name uses characters 5 to 8; "abcde1234.zip" gives 1234.
    case 13: digits = name.substr(name.size() - 8, kVersionDigits); break;
    case 15: case 16: digits = name.substr(9 - kVersionDigits, kVersionDigits); break;
    default: return 0;
  }
  const int value = LeadingNumber(digits);
  return value < kFirstVersion || value > kLastVersion ? kNoVersion : value;
}

int PatchVersionFromUrl(std::wstring_view url) {
  if (url.find(L'/') == std::wstring_view::npos) return kNoVersion;
  return PatchVersionFromFileName(PatchFileName(url));
}
