/*
 * Copies bytes from this process's own memory, and succeeds only when every requested byte was
 * read.
 */
#include "base/own_memory.h"

namespace base {

bool CopyFromOwnProcess(const void* address, void* out, size_t bytes) {
  if (!address) return false;
  SIZE_T copied = 0;
  return ReadProcessMemory(GetCurrentProcess(), address, out, bytes, &copied) && copied == bytes;
}

}  // namespace base
