// Directory and path helpers on 8-bit (ANSI code page) paths.
#pragma once

#include <cstddef>

#include <string>

namespace down {

constexpr size_t kPathBufMax = 260;  // MAX_PATH: the library's path buffers

// Makes sure every directory of path exists ("a\b\" or "a/b/file" style).
bool JudgeDir(const char* path);
// Creates every missing directory of path; fails when one cannot be created.
bool EnsurePath(const char* path);
// True when path (one trailing backslash allowed) names a directory.
bool DirectoryExists(const char* path);
// Text before the last backslash, else before the last slash, else "".
std::string ParentPath(const std::string& path);

// True when path's last character is a backslash or a slash. Paths are in the
// ANSI code page: in a double-byte code page (936, 950, 932) the trail byte of
// a character may equal '\\', so every helper here walks whole characters.
bool EndsWithPathSeparator(const std::string& path);

}  // namespace down
