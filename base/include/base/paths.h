// Directory and path helpers on 8-bit paths in the ANSI code page. In a
// double-byte code page (936, 950, 932) the trail byte of a character may
// equal '\\' (0x5C): every helper here walks whole characters.
#pragma once

#include <cstddef>

#include <string>

namespace base {

constexpr size_t kPathBufMax = 260;  // MAX_PATH: the 8-bit path buffers

// Makes sure every directory of path exists ("a\b\" or "a/b/file" style).
bool JudgeDir(const char* path);
// Creates every missing directory of path; fails when one cannot be created.
bool EnsurePath(const char* path);
// True when path (one trailing backslash allowed) names a directory.
bool DirectoryExists(const char* path);
// Text before the last backslash, else before the last slash, else "".
std::string ParentPath(const std::string& path);
// True when path's last character is a backslash or a slash.
bool EndsWithPathSeparator(const std::string& path);
// The full form of an 8-bit path (GetFullPathNameA), as UTF-16; empty when it
// cannot be formed.
std::wstring FullPath(const std::string& path);
// The same for a UTF-16 path (GetFullPathNameW).
std::wstring FullPath(const std::wstring& path);

}  // namespace base
