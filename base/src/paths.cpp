#include "base/paths.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/handles.h"
#include "base/names.h"
#include "base/text.h"

namespace base {

namespace {

// Index of the character after the one at i (two bytes for a double-byte
// character of the ANSI code page, whose trail byte is never a separator).
size_t NextChar(const char* s, size_t i) {
  return (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && s[i + 1]) ? i + 2 : i + 1;
}

// Index of the last character of s (len > 0).
size_t LastCharIndex(const char* s, size_t len) {
  size_t last = 0;
  for (size_t i = 0; i < len; i = NextChar(s, i)) last = i;
  return last;
}

// Turns every slash that is a whole character into a backslash.
void SlashesToBackslashes(char* s) {
  for (size_t i = 0; s[i]; i = NextChar(s, i)) {
    if (s[i] == '/') s[i] = '\\';
  }
}

bool IsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one directory. An existing directory counts as created: another
// thread may create the same folder between our test and our creation.
bool CreateOneDirectory(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

// True when enumerating prefix's entries finds anything (an existing
// directory always shows its "." entry).
bool DirectoryListable(const char* prefix) {
  char pattern[kPathBufMax];
  const size_t len = std::strlen(prefix);
  const char* joiner = (len > 0 && IsSeparator(prefix[LastCharIndex(prefix, len)])) ? "" : "\\";
  const int n = std::snprintf(pattern, sizeof pattern, "%s%s*.*", prefix, joiner);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return IsDirectory(prefix);
  WIN32_FIND_DATAA entry;
  ScopedFind find(FindFirstFileA(pattern, &entry));
  return find.Found();
}

// Copies path into buf with a trailing separator. False when it does not fit.
bool CopyWithTrailingSeparator(const char* path, char (&buf)[kPathBufMax]) {
  size_t len = std::strlen(path);
  const bool hasSeparator = len > 0 && IsSeparator(path[LastCharIndex(path, len)]);
  const size_t needed = len + (hasSeparator ? 0 : 1);
  if (needed >= sizeof buf) return false;  // over-long: refused, never cut
  std::memcpy(buf, path, len);
  if (!hasSeparator) buf[len++] = '\\';
  buf[len] = '\0';
  return true;
}

// Where the scan for creatable directories starts: past a "\\server\share\"
// prefix, whose components cannot be created as directories.
size_t ScanStart(const char* buf) {
  if (!(buf[0] == '\\' && buf[1] == '\\')) return 0;
  size_t i = 2;
  for (int component = 0; component < 2 && buf[i]; ++component) {
    while (buf[i] && buf[i] != '\\') i = NextChar(buf, i);
    if (buf[i]) ++i;
  }
  return i;
}

// Calls makeOne with every directory of path in turn, from the top (path with
// a trailing separator, slashes turned into backslashes): the root, a drive,
// a doubled separator and a "\\server\share\" prefix are passed over.
// False when path does not fit kPathBufMax or makeOne refuses a directory.
template <typename MakeOne>
bool ForEachDirectoryOf(const char* path, MakeOne makeOne) {
  char buf[kPathBufMax];
  if (!CopyWithTrailingSeparator(path, buf)) return false;
  SlashesToBackslashes(buf);
  const size_t start = ScanStart(buf);
  char previous = '\0';  // first byte of the previous character
  for (size_t i = 0; buf[i]; previous = buf[i], i = NextChar(buf, i)) {
    if (i < start || i == 0 || buf[i] != '\\' || previous == ':' || previous == '\\') continue;
    buf[i] = '\0';
    const bool ok = makeOne(buf);
    buf[i] = '\\';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool JudgeDir(const char* path) {
  // A folder that is a directory, or that lists entries, exists already:
  // nothing to create there. The attribute test comes first because a listing
  // costs far more (under wine it reads the whole directory); whenever it
  // answers yes the listing would have too, or the creation would have found
  // the directory, so the outcome is the listing's.
  return path && ForEachDirectoryOf(path, [](const char* folder) {
    return IsDirectory(folder) || DirectoryListable(folder) || CreateOneDirectory(folder);
  });
}

bool EnsurePath(const char* path) {
  return path && *path && ForEachDirectoryOf(path, CreateOneDirectory);
}

bool DirectoryExists(const char* path) {
  if (!path || !*path) return false;
  char buf[kPathBufMax];
  const size_t len = std::strlen(path);
  if (len >= sizeof buf) return false;
  std::memcpy(buf, path, len + 1);
  // Drop one trailing backslash, but keep a drive root's ("C:\" is not "C:").
  // Only a whole character: in a double-byte code page the last byte may be
  // the trail byte of a character.
  const size_t last = LastCharIndex(buf, len);
  if (buf[last] == '\\' && !(len == 3 && buf[1] == ':')) buf[last] = '\0';
  return IsDirectory(buf);
}

std::string ParentPath(const std::string& path) {
  size_t lastBackslash = std::string::npos, lastSlash = std::string::npos;
  for (size_t i = 0; i < path.size(); i = NextChar(path.c_str(), i)) {
    if (path[i] == '\\') lastBackslash = i;
    if (path[i] == '/') lastSlash = i;
  }
  const size_t at = lastBackslash != std::string::npos ? lastBackslash : lastSlash;
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool EndsWithPathSeparator(const std::string& path) {
  return !path.empty() && IsSeparator(path[LastCharIndex(path.c_str(), path.size())]);
}

std::wstring FullPath(const std::string& path) {
  char full[kPathBufMax * 2];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return {};
  return NarrowToWide(std::string_view(full, n), CP_ACP);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[kPathBufMax * 2];
  const DWORD n = GetFullPathNameW(path.c_str(), kPathBufMax * 2, full, nullptr);
  if (n == 0 || n >= kPathBufMax * 2) return {};
  return std::wstring(full, n);
}

}  // namespace base
