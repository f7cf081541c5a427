// Length of an open file and cutting it: the list and mirror jobs' data files.
#pragma once

#include <windows.h>

#include <cstdint>

namespace down {

// The file's length, or -1 when it cannot be read.
inline int64_t FileLength(HANDLE file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Sets the file's length (bytes beyond it are dropped). The file pointer moves.
inline bool CutFile(HANDLE file, int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

}  // namespace down
