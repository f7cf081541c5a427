#include "naming.h"

#include <windows.h>

#include <cstring>

#include "base/names.h"
#include "base/text.h"

namespace down {

namespace {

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
  const std::wstring wide = base::NarrowToWide(url, CP_ACP);
  // The base names where the URL starts; a match further inside the URL would
  // take part of the server's path (or another host's URL) for the base.
  if (wide.compare(0, base.size(), base) != 0) return -1;
  std::wstring rest = wide.substr(base.size());
  if (!rest.empty() && base::IsSeparator(rest.front())) {
    rest.erase(0, 1);  // the one separator behind the base
  } else if (!base::IsSeparator(base.back())) {
    return -1;  // the base ends inside a path component ("/pk" of "/pkg/...")
  }
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'-';
  }
  const std::string narrow = base::WideToNarrow(rest, CP_ACP);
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
  if (name.empty() || name.size() > base::kNameMax) return false;
  // Checked as wide text: a trail byte of a double-byte character may equal
  // a separator's byte without being one.
  const std::wstring wide = base::NarrowToWide(name, CP_ACP);
  return !wide.empty() && base::IsSafeSingleName(std::wstring_view(wide));
}

}  // namespace down
