// KeepFreedBlocks: while one is alive, the large blocks the 7z reader frees
// (a solid block's buffer, the LZMA2 decoders' dictionaries and packed-input
// buffers) are kept for the next archive instead of going back to the system.
//
// Fresh memory is costly to fill: every new page faults when first written,
// and again when the system checks a buffer handed to a file read. A series of
// archives unpacked one after another (the launcher's patches) needs blocks
// of the same sizes each time, so a kept block saves all of that. When the
// last KeepFreedBlocks ends, the kept blocks are freed; without one, nothing
// is kept and blocks are freed at once.
#pragma once

#include <cstddef>

namespace archive {

class KeepFreedBlocks {
 public:
  KeepFreedBlocks();
  ~KeepFreedBlocks();
  KeepFreedBlocks(const KeepFreedBlocks&) = delete;
  KeepFreedBlocks& operator=(const KeepFreedBlocks&) = delete;
};

// The bytes kept now (for tests).
size_t KeptBlockBytes();

// For tests, a reader short of memory: from now on every block the reader
// asks for that is larger than maxBytes is refused (SIZE_MAX: none is).
void SetBlockLimitForTest(size_t maxBytes);

}  // namespace archive
