// Paths formatted from a folder and a name, "<folder>\<name>", where the
// folder may end in a backslash: the doubled backslash that leaves is made
// single. Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Every pair of adjacent backslashes made one, except the two that begin a
// UNC path (\\server\share\...): without them the path would name a folder
// on the current drive.
std::wstring CollapseDoubledBackslashes(std::wstring_view path);

// folder, a backslash and name, with CollapseDoubledBackslashes applied.
std::wstring JoinUnderFolder(std::wstring_view folder, std::wstring_view name);

}  // namespace base
