#include "download/file_helpers.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "scoped_win.h"

namespace down {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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
  const char* joiner = (len > 0 && IsSeparator(prefix[len - 1])) ? "" : "\\";
  const int n = std::snprintf(pattern, sizeof pattern, "%s%s*.*", prefix, joiner);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return IsDirectory(prefix);
  WIN32_FIND_DATAA entry;
  ScopedFind find(FindFirstFileA(pattern, &entry));
  return find.Found();
}

// Copies path into buf with a trailing separator. False when it does not fit.
bool CopyWithTrailingSeparator(const char* path, char (&buf)[kPathBufMax]) {
  size_t len = std::strlen(path);
  const bool hasSeparator = len > 0 && IsSeparator(path[len - 1]);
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
    while (buf[i] && buf[i] != '\\') ++i;
    if (buf[i]) ++i;
  }
  return i;
}

}  // namespace

bool JudgeDir(const char* path) {
  if (!path) return false;
  char buf[kPathBufMax];
  if (!CopyWithTrailingSeparator(path, buf)) return false;
  for (char* p = buf; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  for (size_t i = ScanStart(buf); buf[i]; ++i) {
    if (buf[i] != '\\') continue;
    if (i == 0 || buf[i - 1] == '\\' || buf[i - 1] == ':') continue;  // root, doubled separator or drive
    buf[i] = '\0';
    const bool ok = DirectoryListable(buf) || CreateOneDirectory(buf);
    buf[i] = '\\';
    if (!ok) return false;
  }
  return true;
}

bool EnsurePath(const char* path) {
  if (!path || !*path) return false;
  char buf[kPathBufMax];
  if (!CopyWithTrailingSeparator(path, buf)) return false;
  for (char* p = buf; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  const size_t start = ScanStart(buf);
  for (size_t i = start > 1 ? start : 1; buf[i]; ++i) {
    if (buf[i] != '\\' || buf[i - 1] == ':' || buf[i - 1] == '\\') continue;
    buf[i] = '\0';
    const bool ok = CreateOneDirectory(buf);
    buf[i] = '\\';
    if (!ok) return false;
  }
  return true;
}

bool DirectoryExists(const char* path) {
  if (!path || !*path) return false;
  char buf[kPathBufMax];
  const size_t len = std::strlen(path);
  if (len >= sizeof buf) return false;
  std::memcpy(buf, path, len + 1);
  // Drop one trailing backslash, but keep a drive root's ("C:\" is not "C:").
  if (buf[len - 1] == '\\' && !(len == 3 && buf[1] == ':')) buf[len - 1] = '\0';
  return IsDirectory(buf);
}

std::string ParentPath(const std::string& path) {
  size_t at = path.rfind('\\');
  if (at == std::string::npos) at = path.rfind('/');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

}  // namespace down
