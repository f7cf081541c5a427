// Reading a block whose address came in a window message: through
// ReadProcessMemory of the own process, so a wild address sent by another
// program fails the copy instead of crashing the receiver.
#pragma once

#include <windows.h>

#include <cstddef>

namespace base {

// Copies bytes from address of this process into out; false when any of it
// cannot be read.
bool CopyFromOwnProcess(const void* address, void* out, size_t bytes);

template <typename Block>
bool CopyBlockFromMessage(WPARAM address, Block* out) {
  return CopyFromOwnProcess(reinterpret_cast<const void*>(address), out, sizeof *out);
}

}  // namespace base
