#include "base/entry_name.h"

#include "base/handles.h"

namespace base {

namespace {

// Characters the listing takes as wildcards (the last three as DOS ones):
// none is allowed in a file name, so a name with one is no entry's own.
constexpr wchar_t kWildcards[] = L"*?<>\"";

}  // namespace

bool SameEntryName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

EntryAtName LookUpEntry(const std::wstring& folder, const std::wstring& name) {
  EntryAtName result;
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  // One listing query, no open of the entry: it answers by the long name
  // whichever of its names matched, and costs about what an attribute read does.
  WIN32_FIND_DATAW found;
  ScopedFind find(FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (!find.Found()) return result;
  result.exists = true;
  result.attributes = found.dwFileAttributes;
  result.ownName = name.find_first_of(kWildcards) == std::wstring::npos && SameEntryName(found.cFileName, name);
  return result;
}

}  // namespace base
