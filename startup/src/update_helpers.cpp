#include "startup/update_helpers.h"

#include <windows.h>

#include <cstring>

#include "base/handles.h"

bool ReplaceAll(const char* source, char* destination, size_t destinationSize, const char* find,
                const char* replacement) {
  if (!destination || destinationSize == 0) return false;
  destination[0] = '\0';
  if (!source || !find || !replacement) return false;
  const size_t findLen = std::strlen(find);
  const size_t replacementLen = std::strlen(replacement);
  size_t out = 0;
  const char* p = source;
  while (*p) {
    const char* piece = p;
    size_t pieceLen = 1;
    if (findLen != 0 && std::strncmp(p, find, findLen) == 0) {
      piece = replacement;
      pieceLen = replacementLen;
      p += findLen;
    } else {
      ++p;
    }
    if (pieceLen >= destinationSize - out) {
      destination[0] = '\0';
      return false;
    }
    std::memcpy(destination + out, piece, pieceLen);
    out += pieceLen;
  }
  destination[out] = '\0';
  return true;
}

bool FileExists(const wchar_t* path) {
  if (!path || !*path) return false;
  // Read access with no sharing: an open that asks for no access at all is
  // granted even while another process holds the file, and such a file must
  // count as missing (it cannot be checked or replaced now).
  base::OwnedHandle file(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}
