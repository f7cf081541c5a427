#include "naming.h"

#include <cstring>
#include <cwctype>

#include "download/text_helpers.h"

namespace down {

namespace {

constexpr size_t kComponentMax = 255;  // longest file name the file systems take

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Names that open a device instead of a file, in any case and with any
// extension ("nul.txt" is the device too).
bool IsReservedDeviceName(const std::wstring& name) {
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();  // "CON .txt" is CON
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const kFixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* reserved : kFixed) {
    if (stem == reserved) return true;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
    // Windows also takes the superscript digits 1, 2 and 3 (Latin-1) for the port number.
    const wchar_t digit = stem[3];
    return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  }
  return false;
}

bool IsForbiddenChar(wchar_t c) {
  return c < 0x20 || c == 0x7f || std::wcschr(L"\\/:*?\"<>|", c) != nullptr;
}

// Base rule against one base; the name still has to pass IsSafeLocalName.
int NameUnderBase(const char* url, const std::wstring& base, std::string* name) {
  char out[kLocalNameMax];
  const int at = MakeLocalName(url, base, out);
  if (at < 0) return -1;
  *name = out;
  return at;
}

}  // namespace

int MakeLocalName(const char* url, const std::wstring& base, char (&out)[kLocalNameMax]) {
  out[0] = '\0';
  if (!url || base.empty()) return -1;
  const std::wstring wide = NarrowToWide(url);
  // The base names where the URL starts; a match further inside the URL would
  // take part of the server's path (or another host's URL) for the base.
  if (wide.compare(0, base.size(), base) != 0) return -1;
  std::wstring rest = wide.substr(base.size());
  if (!rest.empty() && IsSeparator(rest.front())) {
    rest.erase(0, 1);  // the one separator behind the base
  } else if (!IsSeparator(base.back())) {
    return -1;  // the base ends inside a path component ("/pk" of "/pkg/...")
  }
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'-';
  }
  const std::string narrow = WideToNarrow(rest);
  if (narrow.size() >= kLocalNameMax) return -1;  // does not fit: refused, never cut
  std::memcpy(out, narrow.c_str(), narrow.size() + 1);
  return 0;
}

bool LocalNameFor(const char* url, NamingRule rule, const std::vector<std::wstring>& bases, std::string* name) {
  if (!url || !name) return false;
  name->clear();
  if (rule == NamingRule::kLastSlash) {
    const char* slash = std::strrchr(url, '/');
    if (!slash) return false;
    *name = slash + 1;
  } else {
    // The longest matching base wins, so that a base and a deeper one below it
    // name a URL under the deeper one the same way as when it is alone.
    size_t bestLength = 0;
    bool found = false;
    for (const std::wstring& base : bases) {
      std::string candidate;
      if (NameUnderBase(url, base, &candidate) < 0) continue;
      if (!found || base.size() > bestLength) {
        *name = candidate;
        bestLength = base.size();
        found = true;
      }
    }
    if (!found) return false;
  }
  if (IsSafeLocalName(*name)) return true;
  name->clear();
  return false;
}

bool IsSafeLocalName(const std::string& name) {
  if (name.empty() || name.size() > kComponentMax) return false;
  // Checked as wide text: a trail byte of a double-byte character may equal
  // a separator's byte without being one.
  const std::wstring wide = NarrowToWide(name);
  if (wide.empty()) return false;
  for (wchar_t c : wide) {
    if (IsForbiddenChar(c)) return false;
  }
  // Windows drops trailing dots and blanks from a name: "..", "." and "a."
  // would not be the file asked for (".." the parent folder).
  if (wide.back() == L'.' || wide.back() == L' ') return false;
  return !IsReservedDeviceName(wide);
}

}  // namespace down
