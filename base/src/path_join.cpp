/*
 * Joins a folder and a name with a backslash, then merges doubled backslashes, keeping a leading
 * network pair.
 */
#include "base/path_join.h"

namespace base {

std::wstring CollapseDoubledBackslashes(std::wstring_view path) {
  std::wstring out;
  out.reserve(path.size());
  size_t i = 0;
  if (path.substr(0, 2) == L"\\\\") {
    out = L"\\\\";
    i = 2;
  }
  for (; i < path.size(); ++i) {
    out += path[i];
    // Only one backslash after a kept one is skipped, so a run of three becomes two.
    if (path[i] == L'\\' && i + 1 < path.size() && path[i + 1] == L'\\') ++i;
  }
  return out;
}

std::wstring JoinUnderFolder(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  path += L'\\';
  path += name;
  return CollapseDoubledBackslashes(path);
}

}  // namespace base
